# Shared by the mingw-w64 toolchain files, which set ZORVAN_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZORVAN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVAN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVAN_TRIPLE}-windres)
# The archivers that index the compiler's intermediate form too (the shipped
# libraries' objects carry it for the link-time code generation).
set(CMAKE_AR ${ZORVAN_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${ZORVAN_TRIPLE}-gcc-ranlib-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVAN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
