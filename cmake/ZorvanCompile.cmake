# Compiler and linker settings shared by every target, and the rules for the
# shipped code in one place.

set(ZORVAN_WARNINGS -Wall -Wextra -Werror=return-type)
add_compile_options(${ZORVAN_WARNINGS})
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Lean code for a program that is downloaded: sections per function so the
# linker can drop what nothing calls.
add_compile_options(-ffunction-sections -fdata-sections)

# Reproducible builds: two builds of the same sources and payload from any two
# folders give the same bytes. No folder of the build machine reaches the
# objects (__FILE__, debug info): the source and build trees are written as
# "." and "build" (the last matching map wins, so the build tree, which sits
# inside the source tree, is named by its own). The link leaves out its time
# stamp (ZORVAN_EXE_LINK_OPTIONS), and the payload packer writes the time
# SOURCE_DATE_EPOCH names, when it is set, into every record (scripts/reproduce
# sets it from the last commit).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

# --- Shipped code -----------------------------------------------------------
#
# Shipped code is everything that ends up in a shipped executable (the stub
# and the sample payload's programs): the libraries named below, the stubs'
# own sources and the sample programs. Each such target carries the property
# ZORVAN_SHIPPED, and these rules follow from it:
#
# - XP's headers (_WIN32_WINNT/WINVER 0x0501): the stub must start on
#   Windows XP, whose loader refuses a program that imports a function it
#   lacks. With XP's headers a later function is not even declared, so it can
#   only be reached through GetProcAddress. XP's own additions (the country
#   calls, WTSGetActiveConsoleSessionId) are declared, but the stub must also
#   start on Windows 2000 to refuse it, so they are looked up too; the import
#   check (below) finds a static use. Test programs see 0x0601.
# - No exceptions, no RTTI, no unwind tables: the exception runtime pulls in
#   the unwinder and, with the posix thread model, winpthreads (which imports
#   GetTickCount64, which XP lacks), and the tables alone cost tens of KB.
#   Shipped code reports failures as HRESULTs and never throws; the standard
#   library's own failures (allocation, length) end the process through
#   setup/runtime_without_exceptions.cc, linked into every shipped executable
#   (zorvan_shipped_executable below) with the static-initialisation guards
#   and operator new/delete it needs.
# - C++20 (set for the whole project in CMakeLists.txt): from C++20 on the
#   standard library instantiates only the string members a program uses,
#   instead of linking its prebuilt, exception-throwing std::wstring whole.
# - Shipped code leaves out the library parts that bring the exception
#   runtime, winpthreads or the printf engine back (std::make_shared,
#   std::to_wstring, std::map/std::set/std::function, iostreams, threads;
#   see DESIGN.md); the size test finds them in the link map. Static imports
#   are held to the functions Windows 2000 has (tests/static_imports.txt), so
#   that the stub starts there to say that it needs a newer Windows.
# - No per-file clones of functions (-fno-ipa-sra, -fno-ipa-cp-clone): the
#   compiler would otherwise make a private copy of a library template (the
#   wide string's replace and mutate, a vector's growth) in each file that
#   calls it with fixed arguments, and the linker cannot fold private
#   copies; measured on the i686 stub, about 5 KB.
# - No texts for the standard library's failures (base/library_messages.h,
#   included before every file): the functions that would throw them end the
#   process without reading them (see above); measured on the i686 stub,
#   864 bytes of constants.
# - Code for size first (-Oz, -finline-limit=0, -fno-jump-tables,
#   -fno-shrink-wrap, and on i686 the 4-byte stack alignment that is all the
#   32-bit Windows ABI promises, so no function realigns its frame, and
#   -mtune=i386, whose cost model favours the shorter sequences):
#   the stub's work is a few platform calls per file and one request per
#   failed run, never a loop of our own that inlining would speed up;
#   measured on the i686 stub, about 2.8 KB, of which the inline limit of 0
#   (from 4), the frames set up once per function instead of per path and the
#   tuning make 136 bytes.
# - No jump threading (-fno-thread-jumps, -fno-tree-dominator-opts, which
#   threads jumps too) and no guessed branch probabilities
#   (-fno-guess-branch-probability): threading copies the blocks between a
#   test and the branch it decides, so that each path jumps straight on,
#   and the guesses steer block layout and copying towards the likely path.
#   Neither pays in code that runs each path once; measured on the i686
#   stub, 436 bytes of code (each threading switch alone 84 and 64, both
#   316, as each pass threads what the other leaves).
# - With the code generated at the link (below), five passes that cost more
#   than they save: the early inliner, which inlines small functions file
#   by file before the whole program's inliner weighs each call; values kept
#   in registers a call clobbers, saved and restored around each call
#   (-fno-caller-saves); computations hoisted to where every path meets
#   (-fno-code-hoisting), which keeps them in registers longer; the loop
#   optimiser, for loops that run a few times; and the merging of equal
#   block tails, which adds jumps. Measured together on the i686 stub, 328
#   bytes of code and 8 of relocations (leaving out any one of them costs
#   200, 156, 144, 44 and 40 bytes, in that order).
# - Globals at the alignment the ABI gives their type (-malign-data=abi):
#   GCC otherwise aligns every array of 32 bytes or more to 32 bytes, and the
#   assembler pads each such constant's section to a multiple of 32; the
#   tables and texts of shipped code are read a few times per run. Measured
#   on the i686 stub, 200 bytes of constants.
# - On i686, the stack is probed inline (-fstack-clash-protection: every
#   4 KB page of a frame larger than a page is touched in order, as Windows'
#   guard page needs) instead of through the runtime's probe call
#   (-mno-stack-arg-probe). The probe call makes GCC reserve the outgoing
#   arguments of every call in the frame and store them there; without it,
#   arguments are pushed, which is shorter: measured on the i686 stub, 6.4 KB
#   less code for 7 inline probes in the 6 functions whose frames pass 4 KB.
# - On i686, no frame pointer (-fomit-frame-pointer; x86_64 has none by
#   default): mingw's compiler keeps EBP as one otherwise, at -Oz too, which
#   costs every function a prologue and an epilogue and takes a register
#   from it. Nothing in the stub walks its own stack. Measured on the i686
#   stub, 1.5 KB.
#
# Test programs keep exceptions and RTTI (GoogleTest needs them); they never
# dynamic_cast or typeid an object of a shipped class, whose vtable may carry
# no type information.
set(ZORVAN_SHIPPED_LIBRARIES
    zorvan_base zorvan_setup zorvan_net zorvan_net_winhttp_registration zorvan_report
    zorvan_report_ids zorvan_shipped_runtime)
set(_zorvan_shipped "$<BOOL:$<TARGET_PROPERTY:ZORVAN_SHIPPED>>")
add_compile_definitions(
  "$<IF:${_zorvan_shipped},_WIN32_WINNT=0x0501,_WIN32_WINNT=0x0601>"
  "$<IF:${_zorvan_shipped},WINVER=0x0501,WINVER=0x0601>")
# The code generation options: given to every compile of shipped code and
# again to the link of each shipped executable, where the code is generated
# (below).
set(ZORVAN_SHIPPED_CODE_OPTIONS
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-ipa-sra -fno-ipa-cp-clone
    -Oz -finline-limit=0 -fno-jump-tables -fno-shrink-wrap -malign-data=abi
    -fno-thread-jumps -fno-tree-dominator-opts -fno-guess-branch-probability
    -fno-early-inlining -fno-caller-saves -fno-code-hoisting -fno-tree-loop-optimize
    -fno-tree-tail-merge)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND ZORVAN_SHIPPED_CODE_OPTIONS -mpreferred-stack-boundary=2
       -mno-stack-arg-probe -fstack-clash-protection -fomit-frame-pointer -mtune=i386)
endif()
set(ZORVAN_SHIPPED_CXX_OPTIONS ${ZORVAN_SHIPPED_CODE_OPTIONS} -flto -ffat-lto-objects
    -include ${PROJECT_SOURCE_DIR}/base/library_messages.h)
add_compile_options(
  "$<$<AND:${_zorvan_shipped},$<COMPILE_LANGUAGE:CXX>>:${ZORVAN_SHIPPED_CXX_OPTIONS}>")

# Marks targets as shipped code (see above).
function(zorvan_shipped_code)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES ZORVAN_SHIPPED ON)
  endforeach()
endfunction()

# Called at the end of the top-level CMakeLists.txt, when every library
# exists: marks the shipped libraries, so code added to them (or a library
# added under one of these names) follows the rules without a word.
function(zorvan_apply_shipped_rules)
  foreach(lib ${ZORVAN_SHIPPED_LIBRARIES})
    if(TARGET ${lib})
      zorvan_shipped_code(${lib})
    endif()
  endforeach()
endfunction()

# The budget: the i686 stub around two 1-byte programs, with every feature
# linked, weighs at most 64 KiB (the size test and scripts/size hold it).
set(ZORVAN_STUB_BUDGET 65536)

# Linker flags for shipped executables. -nostartfiles with -e: the programs
# start at setup/entry_point.cc instead of the C runtime's start-up code,
# which brings thread-local storage callbacks, pseudo-relocation, argument
# copies and exception-handler set-up that they never use (about 10 KB); the
# entry point says what it does in their place.
#
# The code of a shipped executable is generated at its link, from the whole
# program at once (-flto, one partition, with the code generation options
# above; the entry point and the runtime pieces too): the compiler then
# inlines a function called once from another file, drops what no path
# reaches, keeps one copy of what several files instantiate and stops
# passing arguments it sees are constant. Measured on the i686 stub, before
# the five passes above were left out: 3,420 bytes less code, 112 of
# constants and 56 of relocations.
#
# The compiler's intermediate form does not list the calls to functions it
# knows as its own (the C library's malloc, free, memcmp, memmove and strstr,
# which the standard library's headers reach through __builtin_ names, and
# its own helpers: on x86_64 the stack probe, on i686 the 64-bit division
# of a benchmark), and ld 2.40 crashes (segmentation fault) when the
# generated code then calls one that no object called before. So these are
# named as undefined from the start (-u), and the linker takes them from
# their libraries in its first pass. A link that crashes after a change
# needs a new name here (one program's own: zorvan_lto_library_calls); a
# name that nothing calls would import a function for nothing.
set(ZORVAN_LTO_LIBRARY_CALLS free malloc memcmp memmove strstr)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_zorvan_symbol_prefix _)  # i686 symbols carry a leading underscore
else()
  set(_zorvan_symbol_prefix "")
  # x86_64 code touches a large frame's pages through the compiler's own
  # stack probe.
  list(APPEND ZORVAN_LTO_LIBRARY_CALLS ___chkstk_ms)
endif()
set(ZORVAN_EXE_LINK_OPTIONS
    -static -municode -mwindows
    -nostartfiles -Wl,-e,${_zorvan_symbol_prefix}ZorvanEntry
    -Wl,--no-insert-timestamp
    -Wl,--gc-sections
    -Wl,--dynamicbase -Wl,--nxcompat
    -flto -flto-partition=one ${ZORVAN_SHIPPED_CODE_OPTIONS})
foreach(_function ${ZORVAN_LTO_LIBRARY_CALLS})
  list(APPEND ZORVAN_EXE_LINK_OPTIONS -Wl,-u,${_zorvan_symbol_prefix}${_function})
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND ZORVAN_EXE_LINK_OPTIONS -Wl,--high-entropy-va)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND ZORVAN_EXE_LINK_OPTIONS -s)
endif()

# Makes a target a shipped executable: shipped code, linked with the runtime
# pieces of setup/ (entry point, allocation, static guards) and the flags
# above.
function(zorvan_shipped_executable target)
  zorvan_shipped_code(${target})
  target_link_libraries(${target} PRIVATE zorvan_shipped_runtime)
  target_link_options(${target} PRIVATE ${ZORVAN_EXE_LINK_OPTIONS})
endfunction()

# For a shipped executable whose own sources call more such functions than
# the shipped libraries do (a test fixture's or a benchmark's main): names
# them for its link alone.
function(zorvan_lto_library_calls target)
  foreach(_function ${ARGN})
    target_link_options(${target} PRIVATE -Wl,-u,${_zorvan_symbol_prefix}${_function})
  endforeach()
endfunction()

# Test programs: console programs, linked statically so Wine needs no runtime DLLs.
set(ZORVAN_TEST_LINK_OPTIONS -static)
# Every other program links the shipped libraries' ordinary code, which their
# objects carry beside the compiler's intermediate form (-ffat-lto-objects):
# the tests exercise the same functions, one object per source file, as
# before link-time code generation; only the shipped executables, whose own
# link options come after this one, are generated whole.
add_link_options(-fno-lto)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_BINARY_DIR}/generated")
