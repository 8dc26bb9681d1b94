# The product: a 32-bit Windows GUI executable. Nothing of this build runs on the
# build machine (its kernel has no 32-bit support), so no emulator is set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORVAN_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVAN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVAN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVAN_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVAN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
