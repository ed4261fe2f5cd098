/*
 * Checks how text_to_sysex turns lines of text into numbered dump messages, what it drops or warns
 * about, and what it leaves held. Inputs go through the harness as one buffer, in two parts or in
 * refilled portions, and the output is compared with messages that dump_message builds. The
 * converter and its template keep state between calls, so start_run has to come before each
 * independent run. The fixture does this once per test, and loops and case tables repeat it.
 */
#include "conversion/text_to_sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "conversion/converter_cases.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"

namespace {

// The message that text_to_sysex writes for `payload` with the default IDs 7F 7F.
std::string message(int block, std::string_view payload) {
  return dump_message(block, payload);
}

// The byte stands raw between the brackets, not as hexadecimal digits: 0xFC gives one byte of that
// value.
std::string invalid_warning(int byte) {
  return "Found invalid character [" + bytes({byte}) + "]. Skipping line.\n";
}

// The numbers run from 0 to 16383, so the message after number 16383 is the first to wrap.
const std::string WRAP_WARNING = "More than 16384 messages: block numbers wrap around to 0.\n";

// A new run of text to dump with the default IDs.
void start_run() {
  // Together the two calls bring numbering back to 0; without them a second run in the same test
  // would count on from the first.
  setup_template(0x7F, 0x7F);
  start_text_to_sysex();
}

class TextToSysex : public testing::Test {
 protected:
  void SetUp() override { start_run(); }
};

TEST_F(TextToSysex, ConvertsWholeBuffers) {
  // Blanks are cut only in front of a comment mark: "   " alone becomes a message of three spaces,
  // while "   ; note" leaves nothing and takes no number. Likewise NUL is payload in a plain line
  // but goes when it stands before a mark.
  const buffer_case cases[] = {
      {"LF", "abc\n", message(0, "abc"), "", ""},
      {"CR LF", "abc\r\n", message(0, "abc"), "", ""},
      {"lone CR", "abc\r", message(0, "abc"), "", ""},
      {"LF CR", "abc\n\r", message(0, "abc"), "", ""},
      {"blank lines vanish", "abc\n\n\ndef\n", message(0, "abc") + message(1, "def"), "", ""},
      {"leading terminators", "\r\n\r\nabc\n", message(0, "abc"), "", ""},
      {"spaces alone", "   \n", message(0, "   "), "", ""},
      {"indentation and trailing blanks stay", "  x\nx  \n", message(0, "  x") + message(1, "x  "),
       "", ""},
      {"blanks and tab before a comment go", "x  \t# note\n", message(0, "x"), "", ""},
      {"the letter after the blank stays before a comment", "x! # note\n", message(0, "x!"), "",
       ""},
      {"first mark wins", "a;b#c\na # b ; c\n", message(0, "a") + message(1, "a"), "", ""},
      {"control bytes before a comment go", bytes({'a', 0x01, 0x00, ' ', '#', '\n'}),
       message(0, "a"), "", ""},
      {"comment lines take no number", "# note\n   ; note\nabc\n", message(0, "abc"), "", ""},
      {"mark inside quotes", "say \"#hi\"\n", message(0, "say \""), "", ""},
      {"rightmost invalid byte is reported", bytes({0x61, 0xE9, 0x62, 0xFC, 0x63, '\n'}) + "ok\n",
       message(0, "ok"), invalid_warning(0xFC), ""},
      {"invalid byte in a comment is not tested", "abc # " + bytes({0xE9, '\n'}), message(0, "abc"),
       "", ""},
      {"byte A0 before a comment is no blank", bytes({'a', 0xA0, '#', '\n'}), "",
       invalid_warning(0xA0), ""},
      {"tab, DEL and NUL are payload", bytes({'\t', 0x7F, 0x00, '\n'}),
       message(0, bytes({'\t', 0x7F, 0x00})), "", ""},
      {"unterminated last line waits", "abc\ndef", message(0, "abc"), "", "def"},
      {"only an unterminated line", "def", "", "", "def"},
      {"empty", "", "", "", ""},
  };
  expect_cases(text_to_sysex, cases, start_run);
}

// The held bytes are looked at 64 at a time and lines are copied 64 bytes at
// a time: every rule must hold wherever its byte falls, inside a look or
// across the edge of one, in lines shorter and longer than 64 bytes.
TEST_F(TextToSysex, RulesHoldAtEveryPlaceOfALongLine) {
  // Long enough to cross two edges of 64 bytes, at 64 and at 128.
  constexpr std::size_t LONGEST = 140;
  for (std::size_t at = 0; at <= LONGEST; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'x');
    const std::string after(LONGEST - at, 'y');
    // With nothing before the terminator the line is empty and writes no message, so the text
    // after it gets number 0 instead of 1.
    const std::string first = at == 0 ? "" : message(0, before);
    const int next = at == 0 ? 0 : 1;
    const buffer_case cases[] = {
        {"terminator", before + "\n" + after + "\n",
         first + (after.empty() ? "" : message(next, after)), "", ""},
        {"comment mark with a top byte after it", before + " ;" + bytes({0xE9}) + after + "\n",
         first, "", ""},
        {"rightmost of two invalid bytes",
         after + before + bytes({0xE9}) + "z" + bytes({0xFC}) + after + "#c" + bytes({0xFF, '\n'}) +
             "ok\n",
         message(0, "ok"), invalid_warning(0xFC), ""},
        {"invalid byte right before the mark", before + bytes({0xA0}) + "#\n" + "ok\n",
         message(0, "ok"), invalid_warning(0xA0), ""},
        {"unterminated line", "a\n" + before + bytes({0xE9}) + after, message(0, "a"), "",
         before + bytes({0xE9}) + after},
    };
    expect_cases(text_to_sysex, cases, start_run);
  }
}

TEST_F(TextToSysex, SkippedLinesTakeNoBlockNumber) {
  const conversion_result result =
      convert_once(text_to_sysex, "a\n# c\n" + bytes({0xE9, '\n'}) + "b\n");
  EXPECT_EQ(result.output, message(0, "a") + message(1, "b"));
  // The state holds the number that the next message would take: a took 0 and b took 1.
  EXPECT_EQ(result.block, 2);
}

TEST_F(TextToSysex, WritesTheIdsOfTheTemplate) {
  // Replaces the default IDs that SetUp has already put into the template.
  setup_template(0x00, 0xC8);
  start_text_to_sysex();
  const conversion_result result = convert_once(text_to_sysex, "x\n");
  EXPECT_EQ(result.output, dump_message(0, "x", 0x00, 0xC8));
}

TEST_F(TextToSysex, LineLargerThanTheOutputBufferBecomesOneMessage) {
  const std::string large(OUTPUT_BLOCK_SIZE + 100, 'x');
  const conversion_result result = convert_once(text_to_sysex, "a\n" + large + "\nb\n");
  EXPECT_EQ(result.output, message(0, "a") + message(1, large) + message(2, "b"));
  EXPECT_EQ(result.messages, "");
}

TEST_F(TextToSysex, NeverLooksBehindTheHeldBytes) {
  // The line end lies in the free space, just past the three held bytes. Taking it as input would
  // finish the line and write a message.
  const conversion_result result = convert_once(text_to_sysex, "abc", "\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.held_bytes, "abc");
  EXPECT_EQ(result.space, 1u);
}

TEST_F(TextToSysex, BlockNumbersCountOnAcrossSevenBits) {
  // 127 is the last number that fits in seven bits, so 126 to 128 covers the carry into the higher
  // part.
  store_block_number(126);
  const conversion_result result = convert_once(text_to_sysex, "a\nb\nc\n");
  EXPECT_EQ(result.output, message(126, "a") + message(127, "b") + message(128, "c"));
  EXPECT_EQ(result.block, 129);
}

TEST_F(TextToSysex, SplitAtAnyPointConvertsAsIfWhole) {
  const std::string text = "first\r\n; comment\r\n\r\n  second # note\r\nthird\n" +
                           bytes({0xE9, 'x', '\r', '\n'}) + "last\r\n";
  const conversion_result whole = convert_once(text_to_sysex, text);
  ASSERT_EQ(whole.output, message(0, "first") + message(1, "  second") + message(2, "third") +
                              message(3, "last"));
  // Both ends count: one of the two calls then adds no input. A split between CR and LF makes the
  // CR end the line, and the LF that comes next must pass as an empty line without a number.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SCOPED_TRACE(split);
    start_run();
    const conversion_result result = convert_split(text_to_sysex, text, split);
    EXPECT_EQ(result.output, whole.output);
    EXPECT_EQ(result.messages, whole.messages);
    EXPECT_EQ(result.held_bytes, "");
    EXPECT_EQ(result.block, 4);
    EXPECT_TRUE(result.contract_kept);
  }
}

// Runs `lines` one-byte lines through the converter in portions, as from standard input.
conversion_result convert_lines(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "x\n";
  }
  start_run();
  // At two bytes a line, a full buffer holds 2048 lines, so the numbering has to carry on over
  // many calls.
  return convert_in_portions(text_to_sysex, text, 4096);
}

TEST_F(TextToSysex, BlockNumbersWrapAroundOnceWarned) {
  EXPECT_EQ(convert_lines(16384).messages, "");

  // 32769 messages wrap twice, at 16384 and at 32768, yet the warning comes once. The last message
  // has number 0, which leaves 1 as the next.
  const conversion_result result = convert_lines(2 * 16384 + 1);
  EXPECT_EQ(result.messages, WRAP_WARNING);
  EXPECT_EQ(result.block, 1);
  // One payload byte and ten bytes around it.
  constexpr std::size_t message_size = 11;
  ASSERT_EQ(result.output.size(), (2 * 16384 + 1) * message_size);
  for (std::size_t at = 0; at < result.output.size(); at += message_size) {
    // Leaves out the first and last byte of the message; what lies between must be MIDI data
    // bytes, with the top bit clear, even where the numbers wrap.
    const std::string_view data(result.output.data() + at + 1, message_size - 2);
    ASSERT_TRUE(std::all_of(data.begin(), data.end(), [](char c) { return (c & 0x80) == 0; }))
        << "message " << at / message_size;
  }
  // The last message before each wrap and the first one after it.
  for (std::size_t block : {16383u, 16384u, 32767u, 32768u}) {
    SCOPED_TRACE(block);
    const std::string written = result.output.substr(block * message_size, message_size);
    EXPECT_EQ(written, message(block % 16384, "x"));
  }
}

}  // namespace
