#pragma once

#include <string>
#include <string_view>

#include "files/fd.h"
#include "run/report.h"

namespace marlix {

// "write <path>: ..." for a result of writeAll (-1: "short write").
Error writeError(const std::string& path, int rc);

// Rewrites the open regular file `*file` with `bytes`, keeping its inode,
// owner, mode, links, ACLs and attributes, and closes it; messages name
// `path`. The room for the new content is taken before any old byte
// changes, so a full disk or the file size limit fails with the file as it
// was. Every signal that can be blocked waits until the file is whole
// again; only SIGKILL (or a power cut) can stop it half way, leaving the
// new bytes up to that point followed by the old ones past it, and, where
// the system cannot reserve room without growing the file, the old content
// followed by the part of the new one past its end.
Status rewriteInPlace(const std::string& path, Fd* file,
                      std::string_view bytes);

}  // namespace marlix
