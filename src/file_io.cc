#include "file_io.h"

namespace marlix {}  // namespace marlix
