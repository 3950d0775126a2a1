#pragma once

#include <string>
#include <string_view>

#include "files/fd.h"
#include "run/report.h"

namespace marlix {

// Where write mode puts the module: the directory that holds its entry, open,
// and the entry's name there. The name is never a link when the walk ends
// (it may be missing, or any other kind of file); every step of the write
// is taken relative to the one descriptor.
struct ModulePlace {
  Fd dir;
  std::string name;
};

// Write mode only: opens the directory that holds the file `rel` names
// below the repository `root` (the root the paths were joined from), in one
// walk from a descriptor of the root that never leaves it. Links are
// followed where they stay inside: a relative link from the directory that
// holds it, an absolute one whose text passes through the root from the
// root's descriptor. A committed link that leads out of the repository, or
// into a .git directory, would let a change to the repository pick a file
// elsewhere to overwrite (a hook, ~/.bashrc, a device): it fails with "open
// <shown>: target is outside the repository" or "... is inside a .git
// directory". Other failures read as the write's open would ("open <shown>:
// no such file or directory"). On Linux the kernel walks the directories
// (openat2, RESOLVE_BENEATH); where it declines (an absolute link, a link at
// the module's own name, no openat2) the walk goes a component at a time.
Result<ModulePlace> openModulePlace(const std::string& root,
                                    std::string_view rel,
                                    const std::string& shown);

}  // namespace marlix
