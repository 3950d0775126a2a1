#pragma once

namespace marlix {

// Copies the extended attributes of the open file `from` (POSIX ACLs among
// them, as system.posix_acl_access) to `to`, and drops an ACL `to` took from
// its directory's default ACL that `from` does not have. False when that
// could not be done in full, and always where the system has no calls to
// see them (the caller then keeps the file and writes it in place, which
// keeps them).
bool copyAttributes(int from, int to);

}  // namespace marlix
