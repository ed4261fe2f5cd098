// Output that reaches, stops just short of or runs just past the edge of an
// output block, in each converter: every block is handed on full and the rest
// starts the next one, without a byte lost or written twice.
#include <gtest/gtest.h>

#include <string>

#include "conversion/build_switches.h"
#include "conversion/converter_cases.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "conversion/text_to_sysex.h"

namespace {

// Payload sizes from a dozen bytes short of one and of two blocks to a few
// past them. With the output that comes before the large item (below), the
// item's end, its line end or end byte and each of its header bytes fall on
// every place near a block's edge, among them a piece of one byte left over
// after a full block, and a block full when a one-byte piece comes.
constexpr std::size_t EDGES[] = {OUTPUT_BLOCK_SIZE, 2 * OUTPUT_BLOCK_SIZE};
constexpr std::size_t BEFORE_EDGE = 12;
constexpr std::size_t PAST_EDGE = 3;

// What comes before the large item: nothing, or a small item whose output
// takes a few bytes. (An empty line of text is skipped and writes nothing.)
const char* const LEADS_OF_TEXT[] = {nullptr, "a", "ab"};
const char* const LEADS_OF_DUMP[] = {nullptr, "", "a"};

std::string with_line_end(std::string_view text) {
  return std::string(text) + std::string(line_end);
}

TEST(OutputBlock, ItemsAtEveryPlaceNearABlocksEdgePassWhole) {
  for (const std::size_t edge : EDGES) {
    for (std::size_t size = edge - BEFORE_EDGE; size <= edge + PAST_EDGE; ++size) {
      const std::string large(size, 'x');
      for (const char* lead : LEADS_OF_DUMP) {
        SCOPED_TRACE("dump to text, payload " + std::to_string(size) + " after " +
                     (lead ? "\"" + std::string(lead) + "\"" : "nothing"));
        setup_template(0x7F, 0x7F);
        const int first = lead ? 1 : 0;
        const std::string dump = (lead ? dump_message(0, lead) : "") + dump_message(first, large) +
                                 dump_message(first + 1, "z");
        const conversion_result result = convert_once(sysex_to_text, dump);
        const std::string expected =
            (lead ? with_line_end(lead) : "") + with_line_end(large) + with_line_end("z");
        EXPECT_EQ(result.output.size(), expected.size());
        EXPECT_TRUE(result.output == expected);
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.held_bytes, "");
      }
      for (const char* lead : LEADS_OF_TEXT) {
        SCOPED_TRACE("text to dump, line of " + std::to_string(size) + " after " +
                     (lead ? "\"" + std::string(lead) + "\"" : "nothing"));
        setup_template(0x7F, 0x7F);
        start_text_to_sysex();
        const int first = lead ? 1 : 0;
        const std::string text = (lead ? std::string(lead) + "\n" : "") + large + "\nz\n";
        const conversion_result result = convert_once(text_to_sysex, text);
        const std::string expected = (lead ? dump_message(0, lead) : "") +
                                     dump_message(first, large) + dump_message(first + 1, "z");
        EXPECT_EQ(result.output.size(), expected.size());
        EXPECT_TRUE(result.output == expected);
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.held_bytes, "");
      }
    }
  }
}

}  // namespace
