#include "flags.h"

namespace marlix {}  // namespace marlix
