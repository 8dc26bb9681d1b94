// ZORVAN_ZERO_INITIALIZED puts a global whose storage starts as zeros into
// .bss. With -fdata-sections, mingw's compiler gives every such global a
// .data section of its own, whose zeros are stored in the file; in .bss they
// cost no file bytes. An object with a constructor may carry it too: the
// constructor still runs before the entry point.
#ifndef ZORVAN_BASE_ZERO_INITIALIZED_H_
#define ZORVAN_BASE_ZERO_INITIALIZED_H_

#define ZORVAN_ZERO_INITIALIZED __attribute__((section(".bss")))

#endif  // ZORVAN_BASE_ZERO_INITIALIZED_H_
