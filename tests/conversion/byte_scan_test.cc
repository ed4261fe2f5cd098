/*
 * Runs the chunk-wise search, masks and copies over lengths from zero upward, so that their short,
 * whole-chunk and leftover paths are all met. Buffers of exact size expose reads that go too far,
 * and guard bytes of 0xEE behind a target expose writes that do.
 */
#include "conversion/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Lengths around one, two and three chunks, and below the widths of the short copies.
constexpr std::size_t LONGEST = 3 * CHUNK_SIZE + 2;

TEST(ByteScan, FindByteNearFindsTheFirstAndNeverReadsPastTheEnd) {
  for (std::size_t size = 0; size <= LONGEST; ++size) {
    // Exactly `size` bytes on the heap, so that a read past them is caught under ASan.
    const auto held = std::make_unique<std::uint8_t[]>(size);
    std::fill_n(held.get(), size, 0x01);
    // Without a match the result is the end pointer, also for the empty range.
    EXPECT_EQ(find_byte_near(held.get(), held.get() + size, 0xF7), held.get() + size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      held[at] = 0xF7;
      if (at + 1 < size) {
        held[size - 1] = 0xF7;  // a later one does not count
      }
      EXPECT_EQ(find_byte_near(held.get(), held.get() + size, 0xF7), held.get() + at)
          << size << " " << at;
      // Clears both marks, the one at `at` and the one in the last place, before the next position
      // is tried.
      std::fill_n(held.get(), size, 0x01);
    }
  }
}

TEST(ByteScan, BytesPastTheHeldOnesNeverShowInAMask) {
  const std::uint8_t all_top[CHUNK_SIZE] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const std::uint8_t zeros[CHUNK_SIZE] = {};
  for (std::ptrdiff_t count = 0; count <= CHUNK_SIZE; ++count) {
    // One bit for each held byte, the first in bit 0: a count of 3 gives binary 111, and a count
    // of 0 an empty mask.
    const std::uint32_t held = (1u << count) - 1;
    EXPECT_EQ(top_bits(load_chunk(all_top, all_top + count)), held) << count;
    // Looking for zero is the telling case, since places past the held bytes that were filled with
    // zeros would match too.
    EXPECT_EQ(equal_bits(load_chunk(zeros, zeros + count), 0x00), held) << count;
  }
}

TEST(ByteScan, CopyBytesCopiesExactlyTheCount) {
  std::vector<std::uint8_t> from(LONGEST);
  for (std::size_t i = 0; i < from.size(); ++i) {
    from[i] = static_cast<std::uint8_t>(i + 1);
  }
  for (std::size_t count = 0; count <= LONGEST; ++count) {
    // One byte more than the longest copy, so that a guard byte is left to check even then.
    std::vector<std::uint8_t> to(LONGEST + 1, 0xEE);
    copy_bytes(to.data(), from.data(), count);
    EXPECT_TRUE(
        std::equal(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count), to.begin()))
        << count;
    EXPECT_TRUE(std::all_of(to.begin() + static_cast<std::ptrdiff_t>(count), to.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << count;
  }
}

TEST(ByteScan, CopyPayloadCopiesTheCountAndWritesNoFurtherThanAWindow) {
  constexpr std::size_t SOURCE = 2 * WINDOW_SIZE;
  std::vector<std::uint8_t> from(SOURCE);
  for (std::size_t i = 0; i < from.size(); ++i) {
    from[i] = static_cast<std::uint8_t>(i + 1);
  }
  // First a source with less than a window readable, then one with two windows, so that counts
  // near its end also leave less than a window to read.
  for (const std::size_t readable : {std::size_t{WINDOW_SIZE} - 1, SOURCE}) {
    for (std::size_t count = 0; count <= std::min(readable, SOURCE); ++count) {
      SCOPED_TRACE(testing::Message() << "readable " << readable << ", count " << count);
      std::vector<std::uint8_t> to(SOURCE + 1, 0xEE);
      copy_payload(to.data(), from.data(), count, from.data() + readable);
      EXPECT_TRUE(
          std::equal(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count), to.begin()));
      // Bytes between the count and the end of the first window may be overwritten, so the guard
      // is checked only from the larger of the two on.
      const std::size_t reach = std::max<std::size_t>(count, WINDOW_SIZE);
      EXPECT_TRUE(std::all_of(to.begin() + static_cast<std::ptrdiff_t>(reach), to.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
    }
  }
}

}  // namespace
