// PointerList: an ordered list of pointers for the lists of owned objects
// behind an interface (the network configuration's detectors, the network
// request's requests). The owner deletes the objects through their own type;
// the list only keeps the pointers, in one small growth routine that every
// such list shares instead of a vector instantiation per element type.
#ifndef ZORVAN_NET_POINTER_LIST_H_
#define ZORVAN_NET_POINTER_LIST_H_

#include <stddef.h>

namespace quelm {

class PointerList {
 public:
  PointerList() : items_(nullptr), count_(0) {}
  ~PointerList() { delete[] items_; }
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // Appends `item`. The lists hold a handful of items, added once each, so the
  // array grows by one at a time.
  void Add(void* item);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void* operator[](size_t i) const { return items_[i]; }

 private:
  void** items_;
  size_t count_;
};

}  // namespace quelm

#endif  // ZORVAN_NET_POINTER_LIST_H_
