#pragma once

#include <string>

#include "run/report.h"

namespace marlix {

// Write mode only: whether the file that a write to `path` would change
// lies inside the repository `root` and outside every .git directory,
// compared as physical paths (links, `..` and the root's own links
// resolved). A committed link may lead anywhere inside the repository, to a
// FIFO or a device there too; one that leads out of it, or into .git,
// would let a change to the repository pick a file elsewhere to overwrite
// (a hook, ~/.bashrc, a device). Fails with "open <path>: target is outside
// the repository" or "... is inside a .git directory"; a path whose
// target cannot be found out is left to the write to report.
Status checkModulePlace(const std::string& root, const std::string& path);

}  // namespace marlix
