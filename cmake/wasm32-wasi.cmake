# Builds marlix for WebAssembly (wasm32-wasi, WASI preview 1) with Debian's
# clang 16, lld 16, wasi-libc and the wasm32 libc++, against libyaml and
# utf8proc built for wasm32 into MARLIX_WASI_DEPS (scripts/build-wasm.sh
# builds them from their Debian source packages and runs this):
#
#   apt-get install clang-16 lld-16 wasi-libc libc++-16-dev-wasm32 \
#     libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake \
#     -DMARLIX_WASI_DEPS=build-wasm/deps/prefix
#
# The program is build-wasm/marlix.wasm; Node runs it through node:wasi (the
# npm package's launcher does).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake 3.25 has no WASI platform file of its own: cmake/Platform/WASI.cmake.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_AR llvm-ar-16)
set(CMAKE_RANLIB llvm-ranlib-16)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# Debian's clang finds wasi-libc and libc++ in /usr/{include,lib}/wasm32-wasi
# by itself. WebAssembly has no exceptions here: a failed allocation aborts.
# wasi-libc's emulations: getpid (the last-resort seed of temporary names
# mixes it in; a constant there), signal (main ignores SIGPIPE, which never
# comes) and the headers of sys/resource.h (marlix asks for no clock of its
# own). The libraries' debug information goes (it is half of the file Node
# reads at every run); the names stay, for traces.
set(CMAKE_CXX_FLAGS_INIT
    "-fno-exceptions -D_WASI_EMULATED_GETPID -D_WASI_EMULATED_SIGNAL -D_WASI_EMULATED_PROCESS_CLOCKS")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-z,stack-size=1048576 -Wl,--strip-debug -lwasi-emulated-getpid -lwasi-emulated-signal")
# The compiler checks link a program: no shared libraries under WASI.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(MARLIX_WASI_DEPS "" CACHE PATH "Prefix of libyaml and utf8proc built for wasm32")
if(MARLIX_WASI_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${MARLIX_WASI_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH ${MARLIX_WASI_DEPS} /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
