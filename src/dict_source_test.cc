#include <gtest/gtest.h>

#include "dict_source.h"
