#pragma once

#include <string>
#include <string_view>

// Every text a failed file operation prints: the description of an error
// number, and the few descriptions of the tool's own that read like one
// ("op path: description", as "open web/src/api/dict.ts: is a directory").

namespace marlix {

// The standard lower-case description of an error number, independent of the
// locale; "errno N" for a number without one.
std::string errnoText(int err);

// "op path: description" for an error number.
std::string fileError(std::string_view op, std::string_view path, int err);

// "op path: text" for one of the descriptions below.
std::string fileError(std::string_view op, std::string_view path,
                      std::string_view text);

// The tool's own descriptions.
inline constexpr std::string_view kOutsideRepository =
    "target is outside the repository";
inline constexpr std::string_view kInsideGitDir =
    "target is inside a .git directory";
// A FIFO blocks whoever opens it until another process opens its other end;
// a socket cannot be opened at all. Neither is read or written.
inline constexpr std::string_view kNamedPipe = "is a named pipe";
inline constexpr std::string_view kSocket = "is a socket";
inline constexpr std::string_view kShortWrite = "short write";
// Past the bound on what is read (kMaxFileBytes); the words of EFBIG.
inline constexpr std::string_view kFileTooLarge = "file too large";
// A file written to while it was read (FileReader::unchanged).
inline constexpr std::string_view kChangedWhileRead =
    "file changed while it was read";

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
