#include "frontend/utf16_text.h"

// The first 64 bytes tell: a text of another kind has no NUL on every other byte there.
bool looks_like_unmarked_utf16(const std::uint8_t* text, std::size_t size) {
  if (size < 2 || (text[0] == 0) == (text[1] == 0)) {
    return false;
  }
  const std::size_t nul_side = text[0] == 0 ? 0 : 1;
  const std::size_t checked = size < 64 ? size & ~std::size_t{1} : 64;
  for (std::size_t at = 0; at < checked; at += 2) {
    const std::uint8_t letter = text[at + 1 - nul_side];
    if (text[at + nul_side] != 0 || letter == 0 || letter >= 0x80) {
      return false;
    }
  }
  return true;
}
