/*
 * Sends a long, mixed stream of pieces through the output writer, with and without its thread, and
 * checks the bytes that reach the file or the error that is kept. Each run follows the same order:
 * reset, optionally start the thread, write, stop, and only then look at the result.
 */
#include "conversion/output_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "conversion/converter_harness.h"

namespace {

// Pieces of many sizes, some larger than a block, flushed now and then as the
// converters do at the end of a call: 12 MB in all, well past the size at
// which the writer thread takes over.
std::string write_pieces(std::FILE* output) {
  std::string expected;
  std::string piece;
  for (std::size_t i = 0; expected.size() < 12'000'000; ++i) {
    // The sizes jump about below the limit and start with an empty piece; the changing letter
    // makes swapped or lost pieces visible.
    piece.assign(i * 7919 % (OUTPUT_BUFFER_SIZE + 5000), static_cast<char>('a' + i % 26));
    if (i % 3 == 0) {
      put_output(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), output);
    } else if (std::uint8_t* room = reserve_output(piece.size(), output)) {
      // The piece is built directly in the reserved room; when no room is given, the branch below
      // passes it through put_output instead.
      std::memcpy(room, piece.data(), piece.size());
    } else {
      put_output(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), output);
    }
    expected += piece;
    if (i % 5 == 0) {
      flush_output(output);
    }
  }
  return expected;
}

TEST(OutputWriter, WritesEveryByteInOrderWithOrWithoutTheThread) {
  for (const bool with_writer : {false, true}) {
    SCOPED_TRACE(with_writer);
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    reset_output();
    if (with_writer) {
      start_output_writer(output);
    }
    const std::string expected = write_pieces(output);
    // Stopping comes before the checks, as output may still be held or on its way until then; it
    // is called without the thread too.
    stop_output_writer(output);
    EXPECT_EQ(output_error(), 0);
    EXPECT_EQ(output_held, 0u);
    const std::string written = read_all(output);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    std::fclose(output);
  }
}

TEST(OutputWriter, RemembersTheFirstFailedWriteUntilTheNextRun) {
  for (const bool with_writer : {false, true}) {
    SCOPED_TRACE(with_writer);
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
      GTEST_SKIP() << "no /dev/full here";
    }
    // Without stdio buffering a write fails at once instead of appearing to succeed until a later
    // flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    reset_output();
    if (with_writer) {
      start_output_writer(full);
    }
    write_pieces(full);
    stop_output_writer(full);
    EXPECT_EQ(output_error(), ENOSPC);
    std::fclose(full);
    reset_output();
    EXPECT_EQ(output_error(), 0);
  }
}

}  // namespace
