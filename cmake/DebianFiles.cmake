# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged install tree before the
# Debian package is made from it: the files Debian policy asks of a binary
# package that a plain install has no use for.
#
#   usr/share/doc/marlix/copyright           machine-readable, from LICENSE,
#                                            which it replaces
#   usr/share/doc/marlix/changelog.Debian.gz
#   usr/share/doc/marlix/changelog.gz        CHANGELOG.md, the upstream
#                                            changelog, which it replaces
#   usr/share/man/man1/marlix.1.gz           the man page, compressed
#   usr/share/lintian/overrides/marlix       for a static binary only: it is
#                                            static on purpose
#
# Compression is gzip -9n (no name, no time stamp), as policy wants; the
# changelog's date honours SOURCE_DATE_EPOCH.

cmake_policy(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(man1 "${root}/share/man/man1")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${rc}")
  endif()
endfunction()

# copyright: the LICENSE text in the copyright-format 1.0 layout. LICENSE is
# the MIT (Expat) text: a title line, one "Copyright (c) ..." line, then the
# licence itself.
file(STRINGS "${CPACK_MARLIX_LICENSE_FILE}" license_lines)
list(POP_FRONT license_lines title)
if(NOT title STREQUAL "MIT License")
  message(FATAL_ERROR "${CPACK_MARLIX_LICENSE_FILE}: not the MIT licence text")
endif()
set(holders "")
set(body "")
foreach(line IN LISTS license_lines)
  if(holders STREQUAL "" AND line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holders "${CMAKE_MATCH_1}")
  elseif(holders STREQUAL "" AND line STREQUAL "")
    # Blank lines before the copyright line.
  elseif(holders STREQUAL "")
    message(FATAL_ERROR "${CPACK_MARLIX_LICENSE_FILE}: no Copyright line")
  elseif(body STREQUAL "" AND line STREQUAL "")
    # Blank lines between the copyright line and the licence.
  elseif(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
${body}")
file(REMOVE "${doc}/LICENSE")

# changelog.Debian.gz: one entry for this version.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog.Debian"
"${CPACK_PACKAGE_NAME} (${CPACK_MARLIX_DEBIAN_VERSION}) unstable; urgency=medium

  * Package of ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
gzip_in_place("${doc}/changelog.Debian")

# changelog.gz: what changed in each release, under the name Debian gives
# the upstream changelog.
file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
gzip_in_place("${doc}/changelog")

gzip_in_place("${man1}/${CPACK_PACKAGE_NAME}.1")

# The release packages hold the static binary, which runs on every Linux of
# its architecture whatever its libraries; lintian's tags for a static binary
# and the libyaml linked into it are what that means.
if(CPACK_MARLIX_STATIC)
  file(WRITE "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
"# Static on purpose: the release binary needs no shared library.
${CPACK_PACKAGE_NAME}: embedded-library libyaml [usr/bin/marlix]
${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/marlix]
")
endif()
