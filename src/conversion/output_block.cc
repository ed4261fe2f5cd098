/*
 * Fills one block at a time and trades it for another through the hook when it is full, flushed or
 * settled. gather_output must run first, since nothing else here sets the hook or the first block.
 */
#include "conversion/output_block.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "conversion/warning_position.h"

std::uint8_t* output_block;
std::size_t output_held;

namespace {

output_hook hand_on;

void hand_on_gathered(hand_on_mode mode) {
  // The hook may return a different block, so pointers into the old one are stale from here on.
  output_block = hand_on(output_block, output_held, mode);
  output_held = 0;
}

}  // namespace

void gather_output(output_hook hook, std::uint8_t* first_block) {
  hand_on = hook;
  output_block = first_block;
  output_held = 0;
}

void flush_output() {
  if (output_held != 0) {
    hand_on_gathered(hand_on_mode::in_turn);
  }
}

void settle_output() {
  hand_on_gathered(hand_on_mode::now);
}

void warn(const char* format, ...) {
  settle_output();
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  forget_warning_position();
}

void put_output_slowly(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (output_held == OUTPUT_BLOCK_SIZE) {
      flush_output();
    }
    // With 65000 bytes held and 1000 to append, the first part is 536 bytes and the second 464.
    const std::size_t part = std::min(count, OUTPUT_BLOCK_SIZE - output_held);
    std::memcpy(output_block + output_held, bytes, part);
    output_held += part;
    bytes += part;
    count -= part;
  }
}
