#include "conversion/text_to_sysex.h"

#include <cstring>

#include "conversion/byte_scan.h"
#include "conversion/conversion_state.h"
#include "conversion/output_writer.h"
#include "conversion/sysex_message.h"

namespace {

// Messages in a run after which block numbers start again from 0.
constexpr std::uint64_t BLOCK_NUMBERS_PER_RUN = LAST_BLOCK_NUMBER + 1;

bool is_terminator(std::uint8_t byte) {
  return byte == '\r' || byte == '\n';
}

// What one pass over a line finds among the held bytes.
struct line_scan {
  // The first comment mark, or the terminator when there is none.
  const std::uint8_t* payload_end;
  // The first CR or LF; the end of the held bytes when the line has not ended.
  const std::uint8_t* terminator;
  // The rightmost byte of 0x80 or more before payload_end, or nullptr.
  const std::uint8_t* invalid;
};

line_scan scan_line(const std::uint8_t* line, const std::uint8_t* held_end) {
  line_scan scan = {held_end, held_end, nullptr};
  const std::uint8_t* at = line;
  std::uint32_t terminators;
  for (;; at += CHUNK_SIZE) {
    const chunk loaded = load_chunk(at, held_end);
    terminators = equal_bits(loaded, '\r', '\n');
    const std::uint32_t stops = terminators | equal_bits(loaded, '#', ';');
    // All bits below the first stop; all bits when there is none.
    const std::uint32_t before_stop = (stops & (0u - stops)) - 1;
    if (const std::uint32_t top = top_bits(loaded) & before_stop) {
      scan.invalid = last_of(at, top);
    }
    if (stops != 0) {
      scan.payload_end = first_of(at, stops);
      break;
    }
    if (held_end - at <= CHUNK_SIZE) {
      return scan;
    }
  }
  // Inside a comment only the terminator matters; none stands before the mark.
  for (;;) {
    if (terminators != 0) {
      scan.terminator = first_of(at, terminators);
      return scan;
    }
    if (held_end - at <= CHUNK_SIZE) {
      return scan;
    }
    at += CHUNK_SIZE;
    terminators = equal_bits(load_chunk(at, held_end), '\r', '\n');
  }
}

// Writes the message of `payload` with block number `block`: the template's
// header, the payload, the end byte.
void write_message(const std::uint8_t* payload, std::size_t size, std::uint16_t block,
                   std::FILE* output) {
  if (++messages_written == BLOCK_NUMBERS_PER_RUN + 1) {
    std::fputs("More than 16384 messages: block numbers wrap around to 0.\n", stderr);
  }
  store_block_number(block);
  if (std::uint8_t* out = reserve_output(SYSEX_TEMPLATE_SIZE + size, output)) {
    std::memcpy(out, sysex_template, SYSEX_HEADER_SIZE);
    copy_bytes(out + SYSEX_HEADER_SIZE, payload, size);
    out[SYSEX_HEADER_SIZE + size] = sysex_template[END_BYTE];
  } else {
    put_output(sysex_template, SYSEX_HEADER_SIZE, output);
    put_output(payload, size, output);
    put_output(sysex_template + END_BYTE, 1, output);
  }
}

}  // namespace

void text_to_sysex(std::FILE*, std::FILE* output, std::uint32_t* held, std::uint32_t* space) {
  if (*held == 0) {
    return;
  }
  const std::uint8_t* line = file_buffer;
  const std::uint8_t* const held_end = line + *held;
  std::uint16_t block = template_block_number();
  while (line < held_end) {
    const line_scan scan = scan_line(line, held_end);
    if (scan.terminator == held_end) {
      break;
    }
    const std::uint8_t* end = scan.payload_end;
    if (end != scan.terminator) {
      // A comment: the blanks and control bytes in front of its mark go too.
      while (end > line && end[-1] <= 0x20) {
        --end;
      }
    }
    if (scan.invalid != nullptr) {
      std::fprintf(stderr, "Found invalid character [%c]. Skipping line.\n", *scan.invalid);
    } else if (end != line) {
      write_message(line, static_cast<std::size_t>(end - line), block, output);
      block = next_block_number(block);
    }
    const std::uint8_t* next = scan.terminator + 1;
    while (next < held_end && is_terminator(*next)) {
      ++next;
    }
    consume(static_cast<std::uint32_t>(next - line), held, space);
    line = next;
  }
  store_block_number(block);
  keep_unfinished_tail(line, *held);
  flush_output(output);
}
