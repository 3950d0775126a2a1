#include "module_render.h"

namespace marlix {}  // namespace marlix
