#include "conversion/sysex_to_text.h"

#include <cstring>

#include "conversion/byte_scan.h"
#include "conversion/conversion_state.h"
#include "conversion/output_writer.h"
#include "conversion/sysex_message.h"

namespace {

// Past the end byte at `end` and every further end byte directly behind it.
const std::uint8_t* skip_end_bytes(const std::uint8_t* end, const std::uint8_t* held_end) {
  do {
    ++end;
  } while (end < held_end && *end == SYSEX_END);
  return end;
}

// Writes `size` payload bytes as one line of text.
void write_line(const std::uint8_t* payload, std::size_t size, std::FILE* output) {
  if (std::uint8_t* out = reserve_output(size + line_end.size(), output)) {
    copy_bytes(out, payload, size);
    std::memcpy(out + size, line_end.data(), line_end.size());
  } else {
    put_output(payload, size, output);
    put_output(reinterpret_cast<const std::uint8_t*>(line_end.data()), line_end.size(), output);
  }
}

}  // namespace

void sysex_to_text(std::FILE*, std::FILE* output, std::uint32_t* held, std::uint32_t* space) {
  const std::uint8_t* p = file_buffer;
  while (*held != 0) {
    const std::uint8_t* held_end = p + *held;
    if (*p != SYSEX_START) {
      const auto count = static_cast<std::uint32_t>(find_byte(p, held_end, SYSEX_START) - p);
      std::fprintf(stderr, "Found garbage instead of SysEx start byte, skipped %lu bytes\n",
                   static_cast<unsigned long>(count));
      consume(count, held, space);
      p += count;
      continue;
    }
    if (*held < SYSEX_TYPE_SIZE) {
      break;
    }
    if (std::memcmp(p, sysex_template, SYSEX_TYPE_SIZE) != 0) {
      std::fputs("SysEx message isn't of expected type, skipping\n", stderr);
      // A foreign message is dropped whether its end has arrived or not.
      const std::uint8_t* end = find_byte(p, held_end, SYSEX_END);
      const auto count =
          static_cast<std::uint32_t>((end != held_end ? skip_end_bytes(end, held_end) : end) - p);
      consume(count, held, space);
      p += count;
      continue;
    }
    if (*held < SYSEX_HEADER_SIZE) {
      break;
    }
    const std::uint16_t block = read_block_number(p + BLOCK_HIGH_BYTE);
    const std::uint16_t expected = template_block_number();
    if (block != expected) {
      std::fprintf(stderr, "Found block %d, expected block %d. File corrupted?\n", block, expected);
    }
    const std::uint8_t* payload = p + SYSEX_HEADER_SIZE;
    const std::uint8_t* end = find_byte_near(payload, held_end, SYSEX_END);
    if (end == held_end) {
      break;
    }
    write_line(payload, static_cast<std::size_t>(end - payload), output);
    store_block_number(next_block_number(block));
    const auto count = static_cast<std::uint32_t>(skip_end_bytes(end, held_end) - p);
    consume(count, held, space);
    p += count;
  }
  keep_unfinished_tail(p, *held);
  flush_output(output);
}
