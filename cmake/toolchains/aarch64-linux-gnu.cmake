# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu's user-mode emulation (qemu-user-static), which CTest
# puts in front of every test program and of googletest's test discovery.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DORVANE_ENGINE_ONLY=ON ...

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ORVANE_ARM_TRIPLE aarch64-linux-gnu)
set(ORVANE_ARM_SYSROOT /usr/${ORVANE_ARM_TRIPLE})

find_program(CMAKE_C_COMPILER NAMES ${ORVANE_ARM_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ORVANE_ARM_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_AR NAMES ${ORVANE_ARM_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${ORVANE_ARM_TRIPLE}-ranlib REQUIRED)

# The target's dynamic loader and libraries are in the cross toolchain's folder.
find_program(ORVANE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU_AARCH64} -L ${ORVANE_ARM_SYSROOT})

list(APPEND CMAKE_FIND_ROOT_PATH ${ORVANE_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
