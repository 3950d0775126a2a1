#include "check.h"

namespace marlix {}  // namespace marlix
