/*
 * Converts random text to a dump, the dump back to text and that text to a dump again. The text
 * must come back with the platform's line end, and the second dump must equal the first byte for
 * byte. The template is set up before every conversion, because converting moves its block number
 * on.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/build_switches.h"
#include "conversion/converter_cases.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "conversion/text_to_sysex.h"

namespace {

// Lines of 7-bit bytes without terminators or comment marks; none empty.
std::vector<std::string> random_lines(std::mt19937& random) {
  std::uniform_int_distribution<int> line_count(1, 200);
  std::uniform_int_distribution<int> line_length(1, 80);
  std::uniform_int_distribution<int> byte(0x00, 0x7F);
  std::vector<std::string> lines(static_cast<std::size_t>(line_count(random)));
  for (std::string& line : lines) {
    for (int length = line_length(random); length > 0; --length) {
      int b;
      do {
        // Draws again until the byte is one that text conversion would not treat as a line end or
        // a comment mark, since such a byte would not come back.
        b = byte(random);
      } while (b == '\r' || b == '\n' || b == '#' || b == ';');
      line.push_back(static_cast<char>(b));
    }
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view terminator) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += terminator;
  }
  return text;
}

TEST(RoundTrip, TextToDumpToTextAndBackAgain) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(20261215);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> lines = random_lines(random);
    setup_template(0x7F, 0x7F);
    start_text_to_sysex();
    const conversion_result dump = convert_once(text_to_sysex, joined(lines, "\n"));
    ASSERT_EQ(dump.messages, "");

    setup_template(0x7F, 0x7F);
    const conversion_result text = convert_once(sysex_to_text, dump.output);
    EXPECT_EQ(text.messages, "");
    // The input used a bare newline, so the expected text is joined anew with line_end.
    EXPECT_EQ(text.output, joined(lines, line_end));

    setup_template(0x7F, 0x7F);
    start_text_to_sysex();
    // Feeds the text just produced, so line_end must also be accepted as a terminator on input.
    const conversion_result dump_again = convert_once(text_to_sysex, text.output);
    EXPECT_EQ(dump_again.output, dump.output);
  }
}

}  // namespace
