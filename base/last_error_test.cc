/*
 * Runs each table value through both readers, covering zero, small, oversized and already negative
 * codes.
 */
#include "base/last_error.h"

#include <gtest/gtest.h>

namespace {

struct FoldCase {
  DWORD last_error;
  HRESULT folded;
  // Differs from `folded` only when last_error is 0.
  HRESULT hresult;
};

TEST(LastError, FoldsWin32ErrorsAndKeepsNegativeCodes) {
  const FoldCase cases[] = {
      {0, 0, E_FAIL},
      {87, static_cast<HRESULT>(0x80070057), static_cast<HRESULT>(0x80070057)},
      {1223, static_cast<HRESULT>(0x800704C7), static_cast<HRESULT>(0x800704C7)},
      // Only the low 16 bits of a large positive error survive.
      {0x12345, static_cast<HRESULT>(0x80072345), static_cast<HRESULT>(0x80072345)},
      {0x80420061, static_cast<HRESULT>(0x80420061), static_cast<HRESULT>(0x80420061)},
  };
  // The error is set before each check, because calls made during the previous one may overwrite
  // it.
  for (const FoldCase& c : cases) {
    ::SetLastError(c.last_error);
    EXPECT_EQ(c.folded, FoldedLastError()) << c.last_error;
    ::SetLastError(c.last_error);
    EXPECT_EQ(c.hresult, HResultFromLastError()) << c.last_error;
  }
}

}  // namespace
