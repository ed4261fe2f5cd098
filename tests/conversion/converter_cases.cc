/*
 * Wraps each drive of the harness in a capture of standard error and compares single calls with a
 * table of expected results. The drive has to run between the start and the end of the capture,
 * which is why it is passed in as a callable.
 */
#include "conversion/converter_cases.h"

#include <gtest/gtest.h>

namespace {

template <typename Drive>
conversion_result with_messages(Drive drive) {
  testing::internal::CaptureStderr();
  // The drive runs here, while the capture is on; its result fills the base part and the messages
  // follow.
  conversion_result result{drive(), {}};
  result.messages = testing::internal::GetCapturedStderr();
  return result;
}

}  // namespace

conversion_result convert_once(converter convert, std::string_view held, std::string_view behind) {
  return with_messages([&] { return drive_once(convert, held, behind); });
}

conversion_result convert_split(converter convert, std::string_view input, std::size_t split) {
  return with_messages([&] { return drive_split(convert, input, split); });
}

conversion_result convert_in_portions(converter convert, std::string_view input,
                                      std::uint32_t capacity) {
  return with_messages([&] { return drive_in_portions(convert, input, capacity); });
}

void expect_cases(converter convert, std::span<const buffer_case> cases, void (*setup)()) {
  for (const buffer_case& c : cases) {
    SCOPED_TRACE(c.name);
    setup();
    const conversion_result result = convert_once(convert, c.input);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(result.held_bytes, c.left_held);
    // Nothing lies behind the input, so the buffer is as large as the input and whatever is not
    // held must be free.
    EXPECT_EQ(result.space, c.input.size() - c.left_held.size());
    EXPECT_TRUE(result.contract_kept);
  }
}
