#include "conversion/text_to_sysex.h"

#include <bit>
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

// Where the bytes that matter to the text form stand among WINDOW_SIZE held
// bytes from `at`: bit i stands for byte i. Each held byte is looked at in one
// window only, however the lines fall; bytes past the held ones have no bits.
struct window {
  const std::uint8_t* at;
  std::uint64_t terminators;  // CR and LF
  std::uint64_t marks;        // '#' and ';'
  std::uint64_t top;          // 0x80 or more
};

void look_at_chunk(window* seen, int index, const chunk& loaded) {
  const int shift = index * CHUNK_SIZE;
  seen->terminators |= std::uint64_t{equal_bits(loaded, '\r', '\n')} << shift;
  seen->marks |= std::uint64_t{equal_bits(loaded, '#', ';')} << shift;
  seen->top |= std::uint64_t{top_bits(loaded)} << shift;
}

inline window look_at(const std::uint8_t* at, const std::uint8_t* held_end) {
  window seen = {at, 0, 0, 0};
  const std::ptrdiff_t left = held_end - at;
  if (left >= WINDOW_SIZE) {
    for (int i = 0; i < WINDOW_SIZE / CHUNK_SIZE; ++i) {
      look_at_chunk(&seen, i, load_full_chunk(at + i * CHUNK_SIZE));
    }
  } else {
    for (int i = 0; left > i * CHUNK_SIZE; ++i) {
      look_at_chunk(&seen, i, load_chunk(at + i * CHUNK_SIZE, held_end));
    }
  }
  return seen;
}

// What one pass over a line finds.
struct line_scan {
  // The first comment mark, or the terminator when there is none.
  const std::uint8_t* payload_end;
  // The first CR or LF.
  const std::uint8_t* terminator;
  // The rightmost byte of 0x80 or more before payload_end, or nullptr.
  const std::uint8_t* invalid;
};

// Scans the line at `line`, which stands in the window `seen`, moving the
// window on as far as the line goes; false when the line has not ended
// among the held bytes.
bool scan_line(window* seen, const std::uint8_t* line, const std::uint8_t* held_end,
               line_scan* scan) {
  std::uint64_t from_line = ~std::uint64_t{0} << (line - seen->at);
  // Most lines end in the window in which they start, with no comment mark
  // and no top bit before the terminator.
  if (const std::uint64_t terminators = seen->terminators & from_line) {
    const std::uint64_t before_terminator = (terminators & (0 - terminators)) - 1;
    if (((seen->marks | seen->top) & from_line & before_terminator) == 0) {
      scan->terminator = seen->at + std::countr_zero(terminators);
      scan->payload_end = scan->terminator;
      scan->invalid = nullptr;
      return true;
    }
  }
  scan->payload_end = nullptr;
  scan->invalid = nullptr;
  for (;;) {
    const std::uint64_t terminators = seen->terminators & from_line;
    if (scan->payload_end == nullptr) {
      const std::uint64_t stops = terminators | (seen->marks & from_line);
      // All bits below the first stop; all bits when there is none.
      const std::uint64_t before_stop = (stops & (0 - stops)) - 1;
      if (const std::uint64_t top = seen->top & from_line & before_stop) {
        scan->invalid = seen->at + (63 - std::countl_zero(top));
      }
      if (stops != 0) {
        scan->payload_end = seen->at + std::countr_zero(stops);
      }
    }
    if (terminators != 0) {
      scan->terminator = seen->at + std::countr_zero(terminators);
      return true;
    }
    if (held_end - seen->at <= WINDOW_SIZE) {
      return false;
    }
    *seen = look_at(seen->at + WINDOW_SIZE, held_end);
    from_line = ~std::uint64_t{0};
  }
}

// Writes the message of `payload` with block number `block`: the template's
// header with that number, the payload, the end byte. The template's own
// block bytes are brought up to date once, at the end of a call.
void write_message(const std::uint8_t* payload, std::size_t size, const std::uint8_t* held_end,
                   std::uint16_t block, std::uint64_t* written, std::FILE* output) {
  if (++*written == BLOCK_NUMBERS_PER_RUN + 1) {
    std::fputs("More than 16384 messages: block numbers wrap around to 0.\n", stderr);
  }
  const std::uint8_t block_bytes[2] = {static_cast<std::uint8_t>(block >> 7),
                                       static_cast<std::uint8_t>(block & 0x7F)};
  if (std::uint8_t* out = reserve_output(SYSEX_TEMPLATE_SIZE + size, output)) {
    std::memcpy(out, sysex_template, BLOCK_HIGH_BYTE);
    std::memcpy(out + BLOCK_HIGH_BYTE, block_bytes, sizeof block_bytes);
    copy_payload(out + SYSEX_HEADER_SIZE, payload, size, held_end);
    out[SYSEX_HEADER_SIZE + size] = sysex_template[END_BYTE];
  } else {
    put_output(sysex_template, BLOCK_HIGH_BYTE, output);
    put_output(block_bytes, sizeof block_bytes, output);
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
  window seen = look_at(line, held_end);
  std::uint16_t block = template_block_number();
  std::uint64_t written = messages_written;
  line_scan scan;
  while (line < held_end && scan_line(&seen, line, held_end, &scan)) {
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
      write_message(line, static_cast<std::size_t>(end - line), held_end, block, &written, output);
      block = next_block_number(block);
    }
    line = scan.terminator + 1;
    while (line < held_end && is_terminator(*line)) {
      ++line;
    }
    while (line - seen.at >= WINDOW_SIZE && line < held_end) {
      seen = look_at(seen.at + WINDOW_SIZE, held_end);
    }
  }
  consume(static_cast<std::uint32_t>(line - file_buffer), held, space);
  store_block_number(block);
  messages_written = written;
  keep_unfinished_tail(line, *held);
  flush_output(output);
}
