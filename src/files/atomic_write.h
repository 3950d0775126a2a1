#pragma once

#include <string>
#include <string_view>

#include "files/module_place.h"
#include "run/report.h"

namespace marlix {

// Replaces the content of the entry `place.name` of the directory
// `place.dir` (see openModulePlace) with `bytes`, so that a failure leaves
// the old content as it was; messages name `path`, the path as the run
// shows it. Every step is taken relative to the directory's descriptor, and
// a link that takes the name meanwhile is never followed. A temporary file
// beside the entry, created readable by the owner only and given the
// file's owner, group, extended attributes (POSIX ACLs among them) and mode
// before anything is written to it, is renamed over the entry. A new file
// gets 0644 less the umask. A file that already holds exactly `bytes` is
// not touched.
//
// A file the caller could not open for writing is never replaced: that
// fails as a plain write would ("open <path>: permission denied"). Where a
// replacement would lose or cannot keep what the file is (a file with hard
// links, attributes or an owner that could not be copied, a directory the
// caller may not write, a file bind-mounted on its own, a name with no room
// for the temporary's), the file is rewritten in place (see
// rewriteInPlace). A FIFO or a socket is refused before anything is written
// ("open <path>: is a named pipe"); a device is written through.
//
// Any signal that ends the run during the write removes the temporary (see
// exit_guard.h).
Status writeFileAtomic(const ModulePlace& place, const std::string& path,
                       std::string_view bytes);

}  // namespace marlix
