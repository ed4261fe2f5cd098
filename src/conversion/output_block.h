// Converted output is gathered in blocks, and each block is handed on whole
// through one hook to whoever writes the output: the run's writer, or a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/byte_scan.h"

// Bytes gathered in a block before it is handed on.
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 65536;
// Bytes behind a block's room that may be written over: they are never handed
// on. A payload copy can then move a fixed width.
inline constexpr std::size_t OUTPUT_SLACK = WINDOW_SIZE;

// How soon the bytes of a block handed on must reach the output.
enum class hand_on_mode {
  in_turn,  // in their turn: the next block may be filled meanwhile
  now,      // before the hook returns: a message on standard error comes next
};

// Takes the `size` bytes gathered at `block` (none, to only wait for earlier
// blocks) and returns the block to gather in next, which has
// OUTPUT_BLOCK_SIZE + OUTPUT_SLACK bytes.
using output_hook = std::uint8_t* (*)(std::uint8_t* block, std::size_t size, hand_on_mode mode);

// The block being filled and the bytes gathered in it. It is empty between
// converter calls: each converter ends with flush_output.
extern std::uint8_t* output_block;
extern std::size_t output_held;

// From now on gathers output in `first_block` and hands every block to `hook`.
void gather_output(output_hook hook, std::uint8_t* first_block);

// Hands the gathered bytes on, when there are any.
void flush_output();

// Hands the gathered bytes on and waits until all output so far has reached
// the output, so that what is printed next on standard error follows it.
void settle_output();

// Prints a message on standard error after all output gathered before it.
[[gnu::format(printf, 1, 2)]] void warn(const char* format, ...);

// Appends `count` bytes, when they do not fit, block by block.
void put_output_slowly(const std::uint8_t* bytes, std::size_t count);

// Room for `count` more bytes of output, handing the block on first when they
// do not fit; nullptr when `count` exceeds a block (then use put_output).
inline std::uint8_t* reserve_output(std::size_t count) {
  if (count > OUTPUT_BLOCK_SIZE - output_held) {
    if (count > OUTPUT_BLOCK_SIZE) {
      return nullptr;
    }
    flush_output();
  }
  std::uint8_t* room = output_block + output_held;
  output_held += count;
  return room;
}

// Appends `count` bytes to the output.
inline void put_output(const std::uint8_t* bytes, std::size_t count) {
  if (count <= OUTPUT_BLOCK_SIZE - output_held) {
    std::memcpy(output_block + output_held, bytes, count);
    output_held += count;
  } else {
    put_output_slowly(bytes, count);
  }
}
