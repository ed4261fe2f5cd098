#include "conversion/text_to_sysex.h"

#include <algorithm>
#include <cstring>

#include "conversion/conversion_state.h"
#include "conversion/sysex_message.h"

namespace {

// Messages in a run after which block numbers start again from 0.
constexpr std::uint64_t BLOCK_NUMBERS_PER_RUN = LAST_BLOCK_NUMBER + 1;

bool is_terminator(std::uint8_t byte) {
  return byte == '\r' || byte == '\n';
}

// The next place of one byte value among the held bytes. It is searched for
// again only once the conversion has passed it, so that every held byte is
// searched once for each value, whatever the lines hold.
struct next_byte {
  std::uint8_t value;
  const std::uint8_t* at;
};

const std::uint8_t* next_at_or_after(next_byte* next, const std::uint8_t* from,
                                     const std::uint8_t* held_end) {
  if (next->at < from) {
    next->at = find_byte(from, held_end, next->value);
  }
  return next->at;
}

// Whether any byte in [from, to) is 0x80 or more, tested eight bytes at a time.
bool holds_invalid(const std::uint8_t* from, const std::uint8_t* to) {
  constexpr std::uint64_t TOP_BITS = 0x8080808080808080;
  std::uint64_t seen = 0;
  if (to - from >= 8) {
    std::uint64_t eight;
    for (; to - from >= 8; from += 8) {
      std::memcpy(&eight, from, sizeof eight);
      seen |= eight;
    }
    std::memcpy(&eight, to - 8, sizeof eight);  // the last bytes, overlapping
    seen |= eight;
  } else {
    for (; from < to; ++from) {
      seen |= *from;
    }
  }
  return (seen & TOP_BITS) != 0;
}

// The rightmost byte of 0x80 or more in [from, to), or nullptr.
const std::uint8_t* rightmost_invalid(const std::uint8_t* from, const std::uint8_t* to) {
  if (!holds_invalid(from, to)) {
    return nullptr;
  }
  while (*--to < 0x80) {
  }
  return to;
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
    std::memcpy(out + SYSEX_HEADER_SIZE, payload, size);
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
  next_byte cr = {'\r', find_byte(line, held_end, '\r')};
  next_byte lf = {'\n', find_byte(line, held_end, '\n')};
  next_byte hash = {'#', find_byte(line, held_end, '#')};
  next_byte semicolon = {';', find_byte(line, held_end, ';')};
  std::uint16_t block = template_block_number();
  while (line < held_end) {
    const std::uint8_t* terminator =
        std::min(next_at_or_after(&cr, line, held_end), next_at_or_after(&lf, line, held_end));
    if (terminator == held_end) {
      break;
    }
    const std::uint8_t* end = std::min({terminator, next_at_or_after(&hash, line, held_end),
                                        next_at_or_after(&semicolon, line, held_end)});
    if (end != terminator) {
      // A comment: the blanks and control bytes in front of its mark go too.
      while (end > line && end[-1] <= 0x20) {
        --end;
      }
    }
    if (const std::uint8_t* invalid = rightmost_invalid(line, end)) {
      std::fprintf(stderr, "Found invalid character [%c]. Skipping line.\n", *invalid);
    } else if (end != line) {
      write_message(line, static_cast<std::size_t>(end - line), block, output);
      block = next_block_number(block);
    }
    const std::uint8_t* next = terminator + 1;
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
