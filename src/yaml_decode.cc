#include "yaml_decode.h"

namespace marlix {}  // namespace marlix
