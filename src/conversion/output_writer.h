// Converted output: gathered in blocks and handed to the output stream in
// large writes, either at once or by a writer thread that writes one block
// while the next is being filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "conversion/byte_scan.h"

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 65536;
// Bytes behind the room that reserve_output gives which may be written over:
// they are never handed on. A payload copy can then move a fixed width.
inline constexpr std::size_t OUTPUT_SLACK = WINDOW_SIZE;
// The block being filled and the bytes gathered in it. It is empty between
// converter calls: each converter ends with flush_output.
extern std::uint8_t* output_buffer;
extern std::size_t output_held;

// Empties the block and forgets a failed write: the start of a run.
void reset_output();

// Hands the gathered bytes on to be written to `output` and starts an empty block.
void flush_output(std::FILE* output);

// From now on, once the output of the run has grown to a few megabytes, blocks
// are written to `output` by a thread of their own; before that, or when no
// thread can be started, they are written at once.
void start_output_writer(std::FILE* output);

// Hands on what is gathered, waits until every block is written and ends the thread.
void stop_output_writer(std::FILE* output);

// The errno of the first write to the output that failed in this run, or 0.
// Once a write has failed nothing more is written.
int output_error();

// Appends `count` bytes, when they do not fit, block by block.
void put_output_slowly(const std::uint8_t* bytes, std::size_t count, std::FILE* output);

// Room for `count` more bytes of output, handing the block on first when they
// do not fit; nullptr when `count` exceeds a block (then use put_output).
inline std::uint8_t* reserve_output(std::size_t count, std::FILE* output) {
  if (count > OUTPUT_BUFFER_SIZE - output_held) {
    if (count > OUTPUT_BUFFER_SIZE) {
      return nullptr;
    }
    flush_output(output);
  }
  std::uint8_t* room = output_buffer + output_held;
  output_held += count;
  return room;
}

// Appends `count` bytes to the output bound for `output`.
inline void put_output(const std::uint8_t* bytes, std::size_t count, std::FILE* output) {
  if (count <= OUTPUT_BUFFER_SIZE - output_held) {
    std::memcpy(output_buffer + output_held, bytes, count);
    output_held += count;
  } else {
    put_output_slowly(bytes, count, output);
  }
}
