#include <gtest/gtest.h>

#include "repo_root.h"
