// Finds the tag record that a signed copy of the stub carries behind the
// signature blob in its certificate table. Works on plain bytes with no system
// calls, so the build machine can fuzz it.
#ifndef ZORVAN_SETUP_TAG_FINDER_H_
#define ZORVAN_SETUP_TAG_FINDER_H_

#include <cstddef>
#include <cstdint>

// Walks the image in data[0, file_size). Without a buffer, sets *size to the
// tag text's length plus one and returns whether a tag is present. With a
// buffer, returns false when *size is smaller than that, else copies the text
// and a terminating zero byte into it and returns true. Never reads outside
// the given bytes: a header, offset or length that points past the end means
// no tag.
bool FindTag(const uint8_t* data, size_t file_size, size_t* size, char* buffer);

#endif  // ZORVAN_SETUP_TAG_FINDER_H_
