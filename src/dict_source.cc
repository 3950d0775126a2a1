#include "dict_source.h"

namespace marlix {}  // namespace marlix
