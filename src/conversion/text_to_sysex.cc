#include "conversion/text_to_sysex.h"

#include "conversion/conversion_state.h"
#include "conversion/sysex_message.h"

namespace {

// Messages in a run after which block numbers start again from 0.
constexpr std::uint64_t BLOCK_NUMBERS_PER_RUN = LAST_BLOCK_NUMBER + 1;

bool is_terminator(std::uint8_t byte) {
  return byte == '\r' || byte == '\n';
}
bool is_comment_mark(std::uint8_t byte) {
  return byte == '#' || byte == ';';
}

// First byte in [from, to) for which `match` holds, or `to`.
template <typename Match>
const std::uint8_t* find_first(const std::uint8_t* from, const std::uint8_t* to, Match match) {
  while (from < to && !match(*from)) {
    ++from;
  }
  return from;
}

// End of the payload of the line [line, terminator): at the first comment mark,
// less the blanks and control bytes in front of it; otherwise the terminator.
const std::uint8_t* payload_end(const std::uint8_t* line, const std::uint8_t* terminator) {
  const std::uint8_t* end = find_first(line, terminator, is_comment_mark);
  if (end == terminator) {
    return end;
  }
  while (end > line && end[-1] <= 0x20) {
    --end;
  }
  return end;
}

// The rightmost byte of 0x80 or more in [from, to), or nullptr.
const std::uint8_t* rightmost_invalid(const std::uint8_t* from, const std::uint8_t* to) {
  while (to > from) {
    --to;
    if (*to >= 0x80) {
      return to;
    }
  }
  return nullptr;
}

void write_message(const std::uint8_t* payload, std::size_t size, std::FILE* output) {
  if (++messages_written == BLOCK_NUMBERS_PER_RUN + 1) {
    std::fputs("More than 16384 messages: block numbers wrap around to 0.\n", stderr);
  }
  std::fwrite(sysex_template, 1, SYSEX_HEADER_SIZE, output);
  std::fwrite(payload, 1, size, output);
  std::fputc(sysex_template[END_BYTE], output);
  store_block_number(next_block_number(template_block_number()));
}

}  // namespace

void text_to_sysex(std::FILE*, std::FILE* output, std::uint32_t* held, std::uint32_t* space) {
  const std::uint8_t* line = file_buffer;
  while (*held != 0) {
    const std::uint8_t* held_end = line + *held;
    const std::uint8_t* terminator = find_first(line, held_end, is_terminator);
    if (terminator == held_end) {
      break;
    }
    const std::uint8_t* end = payload_end(line, terminator);
    if (const std::uint8_t* invalid = rightmost_invalid(line, end)) {
      std::fprintf(stderr, "Found invalid character [%c]. Skipping line.\n", *invalid);
    } else if (end != line) {
      write_message(line, static_cast<std::size_t>(end - line), output);
    }
    const std::uint8_t* next =
        find_first(terminator, held_end, [](std::uint8_t byte) { return !is_terminator(byte); });
    const auto count = static_cast<std::uint32_t>(next - line);
    consume(count, held, space);
    line = next;
  }
  keep_unfinished_tail(line, *held);
}
