# The product: a 32-bit Windows GUI executable. Its test programs and the stub
# run here under Debian's 32-bit Wine (wine32:i386, which scripts/lib.sh
# installs) through the cross-compiling emulator, in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORVAN_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
