#include <gtest/gtest.h>

#include "quote.h"
