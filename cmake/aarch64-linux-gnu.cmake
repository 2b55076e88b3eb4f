# Cross build for 64-bit Arm (g++-aarch64-linux-gnu), tested under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CROSS_QEMU_NAME aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
