#include "yaml_resolve.h"

namespace marlix {}  // namespace marlix
