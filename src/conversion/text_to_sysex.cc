#include "conversion/text_to_sysex.h"

#include <bit>
#include <cstring>

#include "conversion/byte_scan.h"
#include "conversion/conversion_state.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"
#include "conversion/warning_position.h"

namespace {

// Messages in a run after which block numbers start again from 0.
constexpr std::uint64_t BLOCK_NUMBERS_PER_RUN = LAST_BLOCK_NUMBER + 1;

// Messages written so far in this run; it tells when block numbers have
// wrapped around for the first time.
std::uint64_t messages_written;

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

// The line being read. Every CR or LF ends one; a line with nothing before
// its terminator (a blank line, or the LF of a CR LF pair) gives nothing.
struct open_line {
  const std::uint8_t* start;
  // The first comment mark, or nullptr while none has been seen.
  const std::uint8_t* mark;
  // The rightmost byte of 0x80 or more before the first mark, or nullptr.
  const std::uint8_t* invalid;
};

// Takes in the bytes of the line that stand at the bits of `part` in `seen`.
void note_line_bytes(open_line* line, const window& seen, std::uint64_t part) {
  if (line->mark != nullptr) {
    return;
  }
  const std::uint64_t marks = seen.marks & part;
  // All bits below the first mark; all bits when there is none.
  const std::uint64_t before_mark = (marks & (0 - marks)) - 1;
  if (const std::uint64_t top = seen.top & part & before_mark) {
    line->invalid = seen.at + (63 - std::countl_zero(top));
  }
  if (marks != 0) {
    line->mark = seen.at + std::countr_zero(marks);
  }
}

// The block bytes of the next message as they stand in it: the number's high
// and low 7 bits.
struct block_bytes {
  std::uint8_t high;
  std::uint8_t low;
};

// Moves on to the next block number, which after the last one is 0 again.
void count_block(block_bytes* block) {
  static_assert(LAST_BLOCK_NUMBER == (0x7F << 7 | 0x7F), "the last number has both bytes full");
  if (++block->low > 0x7F) {
    block->low = 0;
    block->high = (block->high + 1) & 0x7F;
  }
}

// Writes the message of `payload` with the block bytes `block`: the template's
// header with them, the payload, the end byte. The template's own block bytes
// are brought up to date once, at the end of a call.
void write_message(const std::uint8_t* payload, std::size_t size, const std::uint8_t* held_end,
                   block_bytes block, std::uint64_t* written) {
  if (++*written == BLOCK_NUMBERS_PER_RUN + 1) {
    note_warning_position(payload);
    warn("More than 16384 messages: block numbers wrap around to 0.\n");
  }
  if (std::uint8_t* out = reserve_output(SYSEX_TEMPLATE_SIZE + size)) {
    std::memcpy(out, sysex_template, BLOCK_HIGH_BYTE);
    out[BLOCK_HIGH_BYTE] = block.high;
    out[BLOCK_LOW_BYTE] = block.low;
    copy_payload(out + SYSEX_HEADER_SIZE, payload, size, held_end);
    out[SYSEX_HEADER_SIZE + size] = sysex_template[END_BYTE];
  } else {
    put_output(sysex_template, BLOCK_HIGH_BYTE);
    put_output(&block.high, 1);
    put_output(&block.low, 1);
    put_output(payload, size);
    put_output(sysex_template + END_BYTE, 1);
  }
}

}  // namespace

void start_text_to_sysex() {
  messages_written = 0;
}

void text_to_sysex(std::FILE*, std::FILE*, std::uint32_t* held, std::uint32_t* space) {
  if (*held == 0) {
    return;
  }
  const std::uint8_t* const held_end = file_buffer + *held;
  block_bytes block = {sysex_template[BLOCK_HIGH_BYTE], sysex_template[BLOCK_LOW_BYTE]};
  std::uint64_t written = messages_written;
  open_line line = {file_buffer, nullptr, nullptr};
  for (const std::uint8_t* at = file_buffer; at < held_end; at += WINDOW_SIZE) {
    const window seen = look_at(at, held_end);
    // Bits of the open line's bytes in this window: at a window's start the
    // line began in it or before it.
    std::uint64_t from_line = ~std::uint64_t{0};
    for (std::uint64_t terminators = seen.terminators; terminators != 0;
         terminators &= terminators - 1) {
      const std::uint64_t before_terminator = (terminators & (0 - terminators)) - 1;
      const std::uint8_t* const terminator = at + std::countr_zero(terminators);
      const std::uint64_t part = from_line & before_terminator;
      const std::uint8_t* end = terminator;
      // Most lines have no comment mark and no top bit: the payload is the line.
      if (line.mark != nullptr || line.invalid != nullptr ||
          ((seen.marks | seen.top) & part) != 0) {
        note_line_bytes(&line, seen, part);
        if (line.mark != nullptr) {
          // A comment: the blanks and control bytes in front of its mark go too.
          end = line.mark;
          while (end > line.start && end[-1] <= 0x20) {
            --end;
          }
        }
      }
      if (line.invalid != nullptr) {
        note_warning_position(line.start);
        warn("Found invalid character [%c]. Skipping line.\n", *line.invalid);
      } else if (end != line.start) {
        write_message(line.start, static_cast<std::size_t>(end - line.start), held_end, block,
                      &written);
        count_block(&block);
      }
      line = {terminator + 1, nullptr, nullptr};
      from_line = ~before_terminator << 1;
    }
    note_line_bytes(&line, seen, from_line);
  }
  consume(static_cast<std::uint32_t>(line.start - file_buffer), held, space);
  sysex_template[BLOCK_HIGH_BYTE] = block.high;
  sysex_template[BLOCK_LOW_BYTE] = block.low;
  messages_written = written;
  keep_unfinished_tail(line.start, *held);
  flush_output();
}
