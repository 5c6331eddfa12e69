# Cross build for the virtual board: ARMv7 hard-float Linux, static programs
# (the board's initramfs has no shared libraries).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PANEL_ARMHF_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PANEL_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PANEL_ARMHF_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PANEL_ARMHF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
