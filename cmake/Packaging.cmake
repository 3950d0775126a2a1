# Installation layout and the Debian package.
#
#   cmake --install <build> --prefix /usr/local      # plain install
#   cd <build> && cpack -G DEB             # marlix_<version>-<revision>_<arch>.deb
#
# The version comes from project(marlix VERSION ...) in the top-level
# CMakeLists.txt and nowhere else: the man page and the package take it from
# there.

include(GNUInstallDirs)

install(TARGETS marlix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page carries the version in its title line, so it is generated into
# the build tree and installed from there.
configure_file(${PROJECT_SOURCE_DIR}/man/marlix.1.in
               ${PROJECT_BINARY_DIR}/man/marlix.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/marlix.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# CMAKE_INSTALL_DOCDIR is share/doc/marlix.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Ready-made CI, pre-commit and formatter files for the repositories that use
# the tool.
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration/ci-check.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration/gitattributes.example
              ${PROJECT_SOURCE_DIR}/docs/integration/prettierignore.example
              ${PROJECT_SOURCE_DIR}/docs/integration/web.prettierignore.example
              ${PROJECT_SOURCE_DIR}/docs/integration/eslint.config.example.mjs
              ${PROJECT_SOURCE_DIR}/docs/integration/web.eslint.config.example.mjs
              ${PROJECT_SOURCE_DIR}/.pre-commit-hooks.yaml
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration/tools/marlix/main.go
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/tools/marlix)

# Whoever builds and publishes the package is its maintainer: set
# -DMARLIX_MAINTAINER="Name <address>". Without it, DEBFULLNAME and DEBEMAIL
# (the variables Debian's own tools read) give the field when DEBEMAIL is set,
# and otherwise the neutral default below, which names no person.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(marlix_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  string(STRIP "${marlix_default_maintainer}" marlix_default_maintainer)
else()
  set(marlix_default_maintainer "marlix maintainers <maintainers@marlix.invalid>")
endif()
set(MARLIX_MAINTAINER "${marlix_default_maintainer}"
    CACHE STRING "Maintainer of the Debian package, \"Name <address>\"")
if(NOT MARLIX_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR
          "MARLIX_MAINTAINER must read \"Name <address>\", not \"${MARLIX_MAINTAINER}\"")
endif()
# The Debian revision: the package version is <project version>-<revision>.
set(MARLIX_DEBIAN_REVISION 1
    CACHE STRING "Debian revision of the package (the part after the hyphen)")

set(CPACK_PACKAGE_NAME marlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the marlix authors")
set(CPACK_PACKAGE_CONTACT "${MARLIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "generate web/src/api/dict.ts from the x-yav-dict table of api/openapi.yaml")
set(CPACK_PACKAGE_DESCRIPTION
    "marlix keeps a web front end's table of error-code display texts in step
with the repository's OpenAPI document. It reads the x-yav-dict mapping of
api/openapi.yaml and writes the TypeScript module web/src/api/dict.ts; with
-check it verifies the committed module instead, for CI and pre-commit hooks.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARLIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MARLIX_DEBIAN_REVISION})
# Copyright file, changelog and compressed man page, which Debian policy asks
# for; cmake/DebianFiles.cmake adds them to the staged tree.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
set(CPACK_MARLIX_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_MARLIX_DEBIAN_VERSION ${PROJECT_VERSION}-${MARLIX_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# marlix_<version>-<revision>_<arch>.deb, the Debian naming.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is worked out by dpkg-shlibdeps from the shared libraries the binary
# links (libc, libstdc++, libyaml, libutf8proc), so it always matches the build.
# A static binary (the release packages) links none, and depends on nothing.
set(CPACK_MARLIX_STATIC ${MARLIX_STATIC})
if(MARLIX_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# A cross build (cmake/aarch64-linux-gnu.cmake) makes a package for its
# target, not for the build machine.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
