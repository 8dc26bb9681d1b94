/*
 * Appends by copying into an array one slot larger; a throwing allocation leaves the list
 * unchanged.
 */
#include "net/pointer_list.h"

#include <string.h>

namespace quelm {

void PointerList::Add(void* item) {
  void** grown = new void*[count_ + 1];
  if (count_ != 0) ::memcpy(grown, items_, count_ * sizeof(void*));
  grown[count_++] = item;
  delete[] items_;
  items_ = grown;
}

}  // namespace quelm
