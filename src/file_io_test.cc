#include <gtest/gtest.h>

#include "file_io.h"
