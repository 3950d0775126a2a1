#include "repo_root.h"

namespace marlix {}  // namespace marlix
