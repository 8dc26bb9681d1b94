# 64-bit build of the same sources. It is the build that runs here: test programs
# and the stub start under wine64 through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORVAN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVAN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVAN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVAN_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVAN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
