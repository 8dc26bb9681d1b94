// Included before every file of shipped code (-include, see
// cmake/ZorvanCompile.cmake): the standard library's failure messages
// become null pointers.
//
// The library reports a failure (a length past max_size, a position out of
// range) by calling std::__throw_length_error and its siblings with a message
// that its headers write as __N("basic_string::_M_create") and the like. In
// shipped code these functions end the process without a word
// (setup/runtime_without_exceptions.cc) and never read the message, yet each
// file that uses a string or vector kept its own copies of the texts, and
// every call pushed a relocated address: measured on the i686 stub, 864
// bytes of constants and 14 relocations. __N is the library's own macro for
// exactly these texts (c++config.h defines it, and nothing else uses it);
// redefined here after that definition, every such call passes null.
#ifndef ZORVAN_BASE_LIBRARY_MESSAGES_H_
#define ZORVAN_BASE_LIBRARY_MESSAGES_H_

#include <bits/c++config.h>

#undef __N
#define __N(msgid) nullptr

#endif  // ZORVAN_BASE_LIBRARY_MESSAGES_H_
