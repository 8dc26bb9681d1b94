# 64-bit build of the same sources. It is the build that runs here: test programs
# and the stub start under wine64 through the cross-compiling emulator.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORVAN_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
