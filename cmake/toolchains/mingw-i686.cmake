# The product: a 32-bit Windows GUI executable. Nothing of this build runs on the
# build machine (its kernel has no 32-bit support), so no emulator is set.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORVAN_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
