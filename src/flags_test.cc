#include <gtest/gtest.h>

#include "flags.h"
