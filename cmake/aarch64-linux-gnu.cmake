# Cross-builds marlix for 64-bit ARM Linux on a Debian machine with the cross
# compiler and the arm64 libraries installed through multiarch:
#
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install g++-aarch64-linux-gnu libyaml-dev:arm64 \
#     libutf8proc-dev:arm64 libxxhash-dev:arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# With qemu-user-static installed, the built programs run under
# qemu-aarch64-static (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config reads the arm64 .pc files only; Debian's multiarch layout keeps
# the headers in /usr/include, which the cross compiler searches too.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
find_program(MARLIX_QEMU_AARCH64 qemu-aarch64-static)
if(MARLIX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MARLIX_QEMU_AARCH64})
endif()
