#include <gtest/gtest.h>

#include "yaml_resolve.h"
