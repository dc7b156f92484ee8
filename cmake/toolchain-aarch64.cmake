# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); tests run under qemu-user with the cross
# compiler's own run-time libraries (/usr/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARV_CROSS_TRIPLE aarch64-linux-gnu)
set(TARV_CROSS_ROOT /usr/${TARV_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${TARV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARV_CROSS_TRIPLE}-g++)

# Libraries and packages come from the target root only; headers may also be
# the host's architecture-independent ones (OpenCL, JSON, JNI), which the
# cross compiler searches after its own.
set(CMAKE_FIND_ROOT_PATH ${TARV_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

find_program(TARV_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(TARV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARV_QEMU} -L ${TARV_CROSS_ROOT})
endif()
