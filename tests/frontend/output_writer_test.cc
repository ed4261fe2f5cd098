#include "frontend/output_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "conversion/converter_harness.h"
#include "conversion/output_block.h"

namespace {

// Pieces of many sizes, some larger than a block, flushed now and then as the
// converters do at the end of a call, `size` bytes in all. Every `settle_every`
// pieces it settles the output as before a warning and checks that all so
// far has reached `output`.
std::string write_pieces(std::FILE* output, std::size_t size, std::size_t settle_every) {
  std::string expected;
  std::string piece;
  for (std::size_t i = 0; expected.size() < size; ++i) {
    piece.assign(i * 7919 % (OUTPUT_BLOCK_SIZE + 5000), static_cast<char>('a' + i % 26));
    if (i % 3 == 0) {
      put_output(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    } else if (std::uint8_t* room = reserve_output(piece.size())) {
      std::memcpy(room, piece.data(), piece.size());
    } else {
      put_output(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    }
    expected += piece;
    if (i % 5 == 0) {
      flush_output();
    }
    if (i % settle_every == settle_every - 1) {
      settle_output();
      EXPECT_EQ(std::ftell(output), static_cast<long>(expected.size()));
    }
  }
  return expected;
}

// 1 MB stays below the size at which the writer thread takes over; 12 MB goes
// well past it.
TEST(OutputWriter, WritesEveryByteInOrderWithOrWithoutTheThread) {
  for (const std::size_t size : {1'000'000, 12'000'000}) {
    SCOPED_TRACE(size);
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    std::setvbuf(output, nullptr, _IONBF, 0);
    start_writing(output);
    const std::string expected = write_pieces(output, size, 97);
    EXPECT_EQ(finish_writing(), 0);
    EXPECT_EQ(write_error(), 0);
    EXPECT_EQ(output_held, 0u);
    const std::string written = read_all(output);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    std::fclose(output);
  }
}

TEST(OutputWriter, RemembersTheFirstFailedWriteUntilTheNextRun) {
  for (const std::size_t size : {1'000'000, 12'000'000}) {
    SCOPED_TRACE(size);
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
      GTEST_SKIP() << "no /dev/full here";
    }
    std::setvbuf(full, nullptr, _IONBF, 0);
    start_writing(full);
    write_pieces(full, size, SIZE_MAX);
    EXPECT_EQ(write_error(), ENOSPC);
    EXPECT_EQ(finish_writing(), ENOSPC);
    std::fclose(full);
    start_writing(stdout);
    EXPECT_EQ(write_error(), 0);
    EXPECT_EQ(finish_writing(), 0);
  }
}

}  // namespace
