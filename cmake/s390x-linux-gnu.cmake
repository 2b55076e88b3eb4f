# Cross build for IBM Z, a big-endian processor (g++-s390x-linux-gnu), tested under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_QEMU_NAME s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
