/*
 * Walks the held bytes message by message, writing each matching payload as a line and resuming
 * behind garbage or a foreign message. An incomplete message of the expected type stops the walk
 * and moves to the buffer's front for the next call. The template supplies the type to match and
 * carries the expected block number between calls.
 */
#include "conversion/sysex_to_text.h"

#include <bit>
#include <cstring>

#include "conversion/build_switches.h"
#include "conversion/byte_scan.h"
#include "conversion/conversion_state.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"
#include "conversion/warning_position.h"

namespace {

// Past the end byte at `end` and every further end byte directly behind it.
const std::uint8_t* skip_end_bytes(const std::uint8_t* end, const std::uint8_t* held_end) {
  // Repeated end bytes are swallowed here; the main loop would otherwise report them as garbage.
  do {
    ++end;
  } while (end < held_end && *end == SYSEX_END);
  return end;
}

// The first end byte in [from, held_end): within WINDOW_SIZE bytes of
// `from`, where most messages end, with fixed work and no branch per chunk.
const std::uint8_t* find_end_byte(const std::uint8_t* from, const std::uint8_t* held_end) {
  if (held_end - from >= WINDOW_SIZE) {
    std::uint64_t ends = 0;
    for (int i = 0; i < WINDOW_SIZE / CHUNK_SIZE; ++i) {
      // Chunk i fills bits 16 * i to 16 * i + 15: an end byte at offset 37 is bit 5 of chunk 2, so
      // bit 37 of ends.
      ends |= std::uint64_t{equal_bits(load_full_chunk(from + i * CHUNK_SIZE), SYSEX_END)}
              << i * CHUNK_SIZE;
    }
    if (ends != 0) {
      return from + std::countr_zero(ends);
    }
    from += WINDOW_SIZE;
  }
  return find_byte_near(from, held_end, SYSEX_END);
}

// Writes `size` payload bytes as one line of text.
void write_line(const std::uint8_t* payload, std::size_t size, const std::uint8_t* held_end) {
  if (std::uint8_t* out = reserve_output(size + line_end.size())) {
    copy_payload(out, payload, size, held_end);
    // The terminator must follow the payload copy, which may write a full 64 bytes and would
    // overwrite it.
    std::memcpy(out + size, line_end.data(), line_end.size());
  } else {
    put_output(payload, size);
    put_output(reinterpret_cast<const std::uint8_t*>(line_end.data()), line_end.size());
  }
}

}  // namespace

void sysex_to_text(std::FILE*, std::FILE*, std::uint32_t* held, std::uint32_t* space) {
  const std::uint8_t* p = file_buffer;
  const std::uint8_t* const held_end = p + *held;
  while (p != held_end) {
    if (*p != SYSEX_START) {
      // With no start byte held, start equals held_end: all the rest is dropped and the loop ends.
      const std::uint8_t* start = find_byte(p, held_end, SYSEX_START);
      note_warning_position(p);
      warn("Found garbage instead of SysEx start byte, skipped %lu bytes\n",
           static_cast<unsigned long>(start - p));
      p = start;
      continue;
    }
    if (held_end - p < static_cast<std::ptrdiff_t>(SYSEX_TYPE_SIZE)) {
      break;
    }
    if (std::memcmp(p, sysex_template, SYSEX_TYPE_SIZE) != 0) {
      note_warning_position(p);
      warn("SysEx message isn't of expected type, skipping\n");
      // A foreign message is dropped whether its end has arrived or not.
      const std::uint8_t* end = find_byte(p, held_end, SYSEX_END);
      p = end != held_end ? skip_end_bytes(end, held_end) : end;
      continue;
    }
    if (held_end - p < static_cast<std::ptrdiff_t>(SYSEX_HEADER_SIZE)) {
      break;
    }
    const std::uint16_t block = read_block_number(p + BLOCK_HIGH_BYTE);
    const std::uint16_t expected = template_block_number();
    if (block != expected) {
      note_warning_position(p);
      warn("Found block %d, expected block %d. File corrupted?\n", block, expected);
    }
    const std::uint8_t* payload = p + SYSEX_HEADER_SIZE;
    const std::uint8_t* end = find_end_byte(payload, held_end);
    if (end == held_end) {
      break;
    }
    write_line(payload, static_cast<std::size_t>(end - payload), held_end);
    // Counting goes on from the number found, not the expected one: finding 9 where 6 was due
    // makes 10 the next, so one gap does not put later blocks out of step.
    store_block_number(next_block_number(block));
    p = skip_end_bytes(end, held_end);
  }
  consume(static_cast<std::uint32_t>(p - file_buffer), held, space);
  // consume has already lowered *held to the length of the tail, which is the count to move.
  keep_unfinished_tail(p, *held);
  flush_output();
}
