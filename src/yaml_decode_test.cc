#include <gtest/gtest.h>

#include "yaml_decode.h"
