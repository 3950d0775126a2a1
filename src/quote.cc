#include "quote.h"

namespace marlix {}  // namespace marlix
