#pragma once

namespace marlix {

// The English description of error number `err` as the GNU C library words
// it ("No such file or directory"), the same text whatever the locale and the
// platform; null for a number without one. From the C library where it has a
// locale-independent call for this (glibc 2.32 and later), from the table
// below elsewhere and when MARLIX_FORCE_FALLBACKS is set.
const char* errnoDescription(int err);

// The built-in table: glibc's texts for every error name the platform
// defines.
const char* errnoTableDescription(int err);

}  // namespace marlix
