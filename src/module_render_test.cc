#include <gtest/gtest.h>

#include "module_render.h"
