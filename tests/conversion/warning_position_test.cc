// Where in the input the cause of each warning stands, as the web page's
// build records it to mark the message at its line: noted before the message
// is printed, and forgotten once it is, so that a message without a place
// (the next run's first line, say) is marked at none. Built with the
// conversion's sources compiled as the page compiles them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/conversion_state.h"
#include "conversion/converter_harness.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "conversion/text_to_sysex.h"

extern "C" double dumpline_warning_position();

namespace {

// The position that the page reads while each warning is printed: a warning
// settles the output first, and its message follows at once.
std::vector<double> positions;
std::uint8_t block[OUTPUT_BLOCK_SIZE + OUTPUT_SLACK];

std::uint8_t* note_position(std::uint8_t* gathered, std::size_t, hand_on_mode mode) {
  if (mode == hand_on_mode::now) {
    positions.push_back(dumpline_warning_position());
  }
  return gathered;
}

// One converter call on the whole of `input`, as the page runs on a file.
std::vector<double> positions_of_warnings(converter convert, const std::string& input) {
  positions.clear();
  setup_template(0x7F, 0x7F);
  start_text_to_sysex();
  gather_output(note_position, block);
  file_buffer = static_cast<std::uint8_t*>(std::malloc(input.size()));
  std::memcpy(file_buffer, input.data(), input.size());
  bytes_held = static_cast<std::uint32_t>(input.size());
  space_left = 0;
  testing::internal::CaptureStderr();
  convert(nullptr, nullptr, &bytes_held, &space_left);
  testing::internal::GetCapturedStderr();
  std::free(file_buffer);
  file_buffer = nullptr;
  return positions;
}

struct position_case {
  const char* name;
  converter convert;
  std::string input;
  std::vector<double> positions;
};

TEST(WarningPosition, EachWarningIsAtItsCauseAndNoneIsLeftAfterIt) {
  const std::string first = dump_message(0, "a");
  const std::string foreign = dump_message(1, "b", 0x01);
  std::string wrapping;
  for (int line = 0; line <= 16384; ++line) {
    wrapping += "x\n";
  }
  const position_case cases[] = {
      {"garbage, another device's message, a gap in the block numbers",
       sysex_to_text,
       first + "junk" + foreign + dump_message(3, "c"),
       {11, 15, 26}},
      {"an invalid character", text_to_sysex, "ok\nab\xE9\n", {3}},
      {"block numbers that wrap around", text_to_sysex, wrapping, {2 * 16384}},
  };
  for (const position_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(positions_of_warnings(c.convert, c.input), c.positions);
    EXPECT_EQ(dumpline_warning_position(), -1);
  }
}

}  // namespace
