/*
 * Feeds hand-made dumps to sysex_to_text and checks text, warnings, held bytes and the block
 * number expected next. Most cases are tables for one call on a whole buffer; the later tests cut
 * a dump in two to see what carries over between calls. What carries over is the unfinished
 * message in the buffer and the number in the template, so the template is set up before each
 * independent run.
 */
#include "conversion/sysex_to_text.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/build_switches.h"
#include "conversion/converter_cases.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"

namespace {

constexpr int DEVICE = 0x10;
constexpr int MODEL = 0x20;

// One dump message of the expected type (or another device, to make it foreign).
std::string message(int block, std::string_view payload, int device = DEVICE) {
  return dump_message(block, payload, device, MODEL);
}

// Each payload becomes one line with the platform's line end; an empty payload becomes an empty
// line.
std::string lines(std::initializer_list<std::string_view> texts) {
  std::string result;
  for (std::string_view text : texts) {
    result.append(text);
    result.append(line_end);
  }
  return result;
}

// The numbers are those decoded from the header, so they can exceed what a well-formed message
// carries.
std::string block_warning(int found, int expected) {
  return "Found block " + std::to_string(found) + ", expected block " + std::to_string(expected) +
         ". File corrupted?\n";
}

std::string garbage_warning(int count) {
  return "Found garbage instead of SysEx start byte, skipped " + std::to_string(count) + " bytes\n";
}

const std::string TYPE_WARNING = "SysEx message isn't of expected type, skipping\n";

// Sets up the template for the expected device and model before each test; tests with several
// independent runs do it again themselves.
class SysexToText : public testing::Test {
 protected:
  void SetUp() override { setup_template(DEVICE, MODEL); }
};

TEST_F(SysexToText, ConvertsWholeBuffers) {
  // Header and payload are 10 bytes, so the cut takes off just the end byte. In the merging case
  // below, the payload then runs on to the end byte of message 4: "C", the header of 4 and "D"
  // come out as one line. Block 4 is never seen as a message, hence the second warning at 5.
  const std::string block3_unended = message(3, "C").substr(0, 10);
  // After a wrong number, counting goes on from the number found: blocks 0, 1, 5, 6 warn once, at
  // 5. End bytes directly after a message are skipped silently, but once another stray byte starts
  // a garbage run, they count in it. An unended message of the expected type is held, while an
  // unended foreign one is dropped.
  const buffer_case cases[] = {
      {"payload and empty payload", message(0, "AB") + message(1, ""), lines({"AB", ""}), "", ""},
      {"first block is 1", message(1, "a") + message(2, "b"), lines({"a", "b"}),
       block_warning(1, 0), ""},
      {"gap", message(0, "a") + message(1, "b") + message(5, "c") + message(6, "d"),
       lines({"a", "b", "c", "d"}), block_warning(5, 2), ""},
      {"repeated block", message(0, "a") + message(0, "b") + message(1, "c"),
       lines({"a", "b", "c"}), block_warning(0, 1), ""},
      {"one byte of garbage", "x" + message(0, "a"), lines({"a"}), garbage_warning(1), ""},
      {"garbage only", "hello", "", garbage_warning(5), ""},
      {"end bytes after a message", message(0, "a") + bytes({0xF7, 0xF7}) + message(1, "b"),
       lines({"a", "b"}), "", ""},
      {"zero and end byte between messages",
       message(0, "a") + bytes({0x00, 0xF7}) + message(1, "b"), lines({"a", "b"}),
       garbage_warning(2), ""},
      {"foreign device", message(0, "a") + message(1, "x", 0x11) + bytes({0xF7}) + message(1, "b"),
       lines({"a", "b"}), TYPE_WARNING, ""},
      {"foreign command byte", bytes({0xF0, 0x00, 0x20, 0x32, DEVICE, MODEL, 0x21, 0, 0, 0xF7}), "",
       TYPE_WARNING, ""},
      {"foreign message without end", message(0, "a") + message(1, "x", 0x11).substr(0, 10),
       lines({"a"}), TYPE_WARNING, ""},
      {"missing end byte merges two messages", block3_unended + message(4, "D") + message(5, "E"),
       block3_unended.substr(9) + message(4, "D").substr(0, 10) + std::string(line_end) +
           lines({"E"}),
       block_warning(3, 0) + block_warning(5, 4), ""},
      {"payload bytes pass unchanged", message(0, bytes({0xF0, 0x80, 0xFF, 0x0D, 0x0A, 0x00})),
       lines({bytes({0xF0, 0x80, 0xFF, 0x0D, 0x0A, 0x00})}), "", ""},
      {"end byte in the block bytes does not end the message",
       bytes({0xF0, 0x00, 0x20, 0x32, DEVICE, MODEL, 0x20, 0x00, 0xF7, 'a', 0xF7}), lines({"a"}),
       block_warning(0xF7, 0), ""},
      {"start byte alone at the end", message(0, "a") + bytes({0xF0}), lines({"a"}), "",
       bytes({0xF0})},
      {"six bytes of a message", message(0, "a") + message(1, "b").substr(0, 6), lines({"a"}), "",
       message(1, "b").substr(0, 6)},
      {"header without block bytes", message(0, "a").substr(0, 8), "", "",
       message(0, "a").substr(0, 8)},
      {"header without end byte", message(0, "abc").substr(0, 11), "", "",
       message(0, "abc").substr(0, 11)},
      {"empty", "", "", "", ""},
  };
  // The template is set up for each case, as the one before has moved the block number on.
  expect_cases(sysex_to_text, cases, [] { setup_template(DEVICE, MODEL); });
}

// End bytes are searched for 64 bytes at a time and payloads copied 64 bytes
// at a time: every length around those steps must come out whole, followed by
// more bytes or not, and an unended one must wait whole.
TEST_F(SysexToText, PayloadsOfEveryLengthAroundTheScanSteps) {
  for (std::size_t size = 0; size <= 140; ++size) {
    SCOPED_TRACE(size);
    const std::string payload(size, 'p');
    const std::string longer(70, 'q');
    // The cut removes the extra "q" and the end byte, leaving the header and the payload. For size
    // 0 just the nine header bytes remain.
    const std::string unended = message(1, payload + "q").substr(0, 9 + size);
    const buffer_case cases[] = {
        {"ended", message(0, payload), lines({payload}), "", ""},
        {"ended before a longer one", message(0, payload) + message(1, longer),
         lines({payload, longer}), "", ""},
        {"unended behind an ended one", message(0, payload) + unended, lines({payload}), "",
         unended},
    };
    expect_cases(sysex_to_text, cases, [] { setup_template(DEVICE, MODEL); });
  }
}

// A message cut anywhere around its 9-byte header waits whole for the rest;
// once the header is whole, its block number is checked at once.
TEST_F(SysexToText, MessageCutAroundItsHeader) {
  for (std::size_t cut = 5; cut <= 10; ++cut) {
    // Block 1 is the one expected after block 0, so it never warns; block 7 warns as soon as its
    // header is whole.
    for (const int block : {1, 7}) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes, block " + std::to_string(block));
      const std::string tail = message(block, "b").substr(0, cut);
      // With block 7, cuts of 5 to 8 bytes stay silent and cuts of 9 and 10 warn, though the
      // message is held in each case.
      const std::string warning =
          cut >= SYSEX_HEADER_SIZE && block != 1 ? block_warning(block, 1) : "";
      const buffer_case cases[] = {{"cut", message(0, "a") + tail, lines({"a"}), warning, tail}};
      expect_cases(sysex_to_text, cases, [] { setup_template(DEVICE, MODEL); });
    }
  }
}

TEST_F(SysexToText, ExpectedBlockFollowsTheLastMessageWritten) {
  // Two messages, 0 and 1, were written, so 2 comes next.
  EXPECT_EQ(convert_once(sysex_to_text, message(0, "a") + message(1, "b")).block, 2);
  setup_template(DEVICE, MODEL);
  // A foreign message takes no number.
  EXPECT_EQ(convert_once(sysex_to_text, message(0, "a") + message(9, "b", 0x11)).block, 1);
  setup_template(DEVICE, MODEL);
  // An unfinished message does not count yet.
  EXPECT_EQ(convert_once(sysex_to_text, message(0, "a") + message(1, "b").substr(0, 9)).block, 1);
}

TEST_F(SysexToText, BlockNumbersAcrossSevenBitsAndTheWrap) {
  // Presets the expected number, so that the test can start just below the step from one block
  // byte to two.
  store_block_number(126);
  conversion_result result =
      convert_once(sysex_to_text, message(126, "a") + message(127, "b") + message(128, "c"));
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(result.block, 129);

  // After the last block number that a message can carry, 0 follows.
  store_block_number(16382);
  result = convert_once(sysex_to_text, message(16382, "a") + message(16383, "b") + message(0, "c"));
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(result.block, 1);
}

TEST_F(SysexToText, PayloadLargerThanTheOutputBufferPassesWhole) {
  // The payload alone is larger than a block, so it cannot be gathered in one piece; the small
  // messages around it show that order is kept.
  const std::string large(OUTPUT_BLOCK_SIZE + 100, 'x');
  const conversion_result result =
      convert_once(sysex_to_text, message(0, "a") + message(1, large) + message(2, "b"));
  EXPECT_EQ(result.output, lines({"a", large, "b"}));
  EXPECT_EQ(result.messages, "");
}

TEST_F(SysexToText, KeepsAnUnfinishedMessageWhereItIs) {
  // The whole message has 13 bytes, so only its end byte is missing. The buffer is exactly full
  // with the 12 held bytes, which leaves no space.
  const std::string unfinished = message(0, "abc").substr(0, 12);
  const conversion_result result = convert_once(sysex_to_text, unfinished);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.held_bytes, unfinished);
  EXPECT_EQ(result.space, 0u);
}

// The byte behind belongs to the free space, so it is still counted there afterwards.
TEST_F(SysexToText, NeverLooksBehindTheHeldBytes) {
  // An end byte just behind the held bytes must not finish the message.
  const conversion_result result =
      convert_once(sysex_to_text, message(0, "ab").substr(0, 11), bytes({0xF7}));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.held_bytes, message(0, "ab").substr(0, 11));
  EXPECT_EQ(result.space, 1u);
}

TEST_F(SysexToText, SplitAtAnyPointConvertsAsIfWhole) {
  // The numbers follow on from 0 and nothing is foreign or stray, so no split may cause a warning,
  // not even one right after a header.
  const std::string dump = message(0, "first line") + message(1, "") + message(2, "x");
  setup_template(DEVICE, MODEL);
  const conversion_result whole = convert_once(sysex_to_text, dump);
  // Both ends are included: a split at 0 makes the first call on no bytes, and one at the full
  // size brings nothing new to the second.
  for (std::size_t split = 0; split <= dump.size(); ++split) {
    SCOPED_TRACE(split);
    setup_template(DEVICE, MODEL);
    const conversion_result result = convert_split(sysex_to_text, dump, split);
    EXPECT_EQ(result.output, whole.output);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.held_bytes, "");
    EXPECT_TRUE(result.contract_kept);
  }
}

// Eleven bytes hold the header and "ab". The unfinished message does not move the expected number,
// so the second call reads the same header and again finds 7 where 0 is expected.
TEST_F(SysexToText, UnfinishedMessageWithWrongBlockIsWarnedAboutAgain) {
  const std::string dump = message(7, "abc");
  const conversion_result result = convert_split(sysex_to_text, dump, 11);
  EXPECT_EQ(result.output, lines({"abc"}));
  EXPECT_EQ(result.messages, block_warning(7, 0) + block_warning(7, 0));
}

// The first message takes 11 bytes, so the first call sees one end byte right behind it and skips
// it silently. The other two open the second call with no message before them, and so count as
// garbage.
TEST_F(SysexToText, EndByteRunSplitByARefillIsGarbageAfterIt) {
  const std::string dump = message(0, "a") + bytes({0xF7, 0xF7, 0xF7}) + message(1, "b");
  const conversion_result result = convert_split(sysex_to_text, dump, 12);
  EXPECT_EQ(result.output, lines({"a", "b"}));
  EXPECT_EQ(result.messages, garbage_warning(2));
}

// The first call skips the foreign message as far as it is held, and keeps none of it. Its last
// two bytes, the payload "x" and the end byte, then arrive without a header and are reported as
// garbage. The expected number is still 0, so the next message passes without a block warning.
TEST_F(SysexToText, ForeignMessageSplitByARefillLeavesGarbage) {
  const std::string dump = message(0, "x", 0x11) + message(0, "a");
  const conversion_result result = convert_split(sysex_to_text, dump, 9);
  EXPECT_EQ(result.output, lines({"a"}));
  EXPECT_EQ(result.messages, TYPE_WARNING + garbage_warning(2));
}

}  // namespace
