// The input buffer, its counters and the calling contract that both
// converters follow.
#pragma once

#include <cstdint>
#include <cstdio>

// Input bytes not yet converted; they always begin at the first byte.
extern std::uint8_t* file_buffer;
// Unconverted bytes at the start of file_buffer.
extern std::uint32_t bytes_held;
// Room behind the held bytes; bytes_held + space_left is the buffer's size.
extern std::uint32_t space_left;

// A converter: handles every whole item held at the start of file_buffer,
// lowers *held and raises *space by each byte it has finished with, moves an
// unfinished item to the start of the buffer and returns. It never reads past
// the held bytes and touches neither stream: refilling from `input` is the
// caller's, and its output reaches `output` through the output block, whose
// hook the caller has bound to that stream. Warnings go to standard error,
// after the output of what came before their cause.
using converter = void (*)(std::FILE* input, std::FILE* output, std::uint32_t* held,
                           std::uint32_t* space);

// Marks `count` held bytes as finished with.
inline void consume(std::uint32_t count, std::uint32_t* held, std::uint32_t* space) {
  *held -= count;
  *space += count;
}

// Moves the `held` bytes that start at `tail` to the start of file_buffer.
void keep_unfinished_tail(const std::uint8_t* tail, std::uint32_t held);
