# Compiler and linker settings shared by every target, and the hardening of the
# shipped executables in one place.

set(ZORVAN_WARNINGS -Wall -Wextra -Werror=return-type)
add_compile_options(${ZORVAN_WARNINGS})
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0601 WINVER=0x0601)

# Lean code for a program that is downloaded: sections per function so the
# linker can drop what nothing calls.
add_compile_options(-ffunction-sections -fdata-sections)

# Linker flags for shipped executables (the stub and the sample payload).
set(ZORVAN_EXE_LINK_OPTIONS
    -static -municode -mwindows
    -Wl,--gc-sections
    -Wl,--dynamicbase -Wl,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND ZORVAN_EXE_LINK_OPTIONS -Wl,--high-entropy-va)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND ZORVAN_EXE_LINK_OPTIONS -s)
endif()

# Test programs: console programs, linked statically so Wine needs no runtime DLLs.
set(ZORVAN_TEST_LINK_OPTIONS -static)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_BINARY_DIR}/generated")

# The size budget: the i686 stub around two 1-byte programs, with every
# feature linked, weighs at most 80 KiB (scripts/size shows where it goes).
set(ZORVAN_STUB_BUDGET 81920)
