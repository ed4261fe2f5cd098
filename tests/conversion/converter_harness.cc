#include "conversion/converter_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/sysex_message.h"

std::string read_all(std::FILE* stream) {
  std::string content;
  std::rewind(stream);
  char chunk[4096];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    content.append(chunk, count);
  }
  return content;
}

namespace {

// Runs `calls` with a fresh output stream and standard error captured.
template <typename Calls>
conversion_result capture(Calls calls) {
  conversion_result result;
  std::FILE* output = std::tmpfile();
  EXPECT_NE(output, nullptr);
  testing::internal::CaptureStderr();
  calls(output, &result);
  result.messages = testing::internal::GetCapturedStderr();
  result.output = read_all(output);
  std::fclose(output);
  if (bytes_held != 0) {
    result.held_bytes.assign(reinterpret_cast<const char*>(file_buffer), bytes_held);
  }
  result.space = space_left;
  result.block = template_block_number();
  std::free(file_buffer);
  file_buffer = nullptr;
  return result;
}

void allocate(std::size_t size) {
  file_buffer = size == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(size));
}

// memcpy that accepts the null pointers of empty ranges.
void copy(std::uint8_t* to, std::string_view from) {
  if (!from.empty()) {
    std::memcpy(to, from.data(), from.size());
  }
}

// Appends as much of `rest` as fits behind the held bytes; returns what did not fit.
std::string_view append(std::string_view rest) {
  const std::size_t count = std::min<std::size_t>(rest.size(), space_left);
  copy(file_buffer + bytes_held, rest.substr(0, count));
  bytes_held += static_cast<std::uint32_t>(count);
  space_left -= static_cast<std::uint32_t>(count);
  return rest.substr(count);
}

// One call, checking that the counters still add up to `capacity`.
void call(converter convert, std::FILE* output, std::uint32_t capacity, conversion_result* result) {
  convert(nullptr, output, &bytes_held, &space_left);
  if (bytes_held + space_left != capacity) {
    result->counters_kept = false;
  }
}

}  // namespace

conversion_result convert_once(converter convert, std::string_view held, std::string_view behind) {
  return capture([&](std::FILE* output, conversion_result* result) {
    const auto capacity = static_cast<std::uint32_t>(held.size() + behind.size());
    allocate(capacity);
    copy(file_buffer, held);
    copy(file_buffer + held.size(), behind);
    bytes_held = static_cast<std::uint32_t>(held.size());
    space_left = static_cast<std::uint32_t>(behind.size());
    call(convert, output, capacity, result);
  });
}

conversion_result convert_split(converter convert, std::string_view input, std::size_t split) {
  return capture([&](std::FILE* output, conversion_result* result) {
    const auto capacity = static_cast<std::uint32_t>(input.size());
    allocate(capacity);
    bytes_held = 0;
    space_left = capacity;
    append(input.substr(0, split));
    call(convert, output, capacity, result);
    append(input.substr(split));
    call(convert, output, capacity, result);
  });
}

conversion_result convert_in_portions(converter convert, std::string_view input,
                                      std::uint32_t capacity) {
  return capture([&](std::FILE* output, conversion_result* result) {
    allocate(capacity);
    bytes_held = 0;
    space_left = capacity;
    std::string_view rest = append(input);
    while (bytes_held != 0) {
      call(convert, output, capacity, result);
      if (rest.empty() || space_left == 0) {
        break;
      }
      rest = append(rest);
    }
  });
}

void expect_cases(converter convert, std::span<const buffer_case> cases, void (*setup)()) {
  for (const buffer_case& c : cases) {
    SCOPED_TRACE(c.name);
    setup();
    const conversion_result result = convert_once(convert, c.input);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(result.held_bytes, c.left_held);
    EXPECT_EQ(result.space, c.input.size() - c.left_held.size());
    EXPECT_TRUE(result.counters_kept);
  }
}

std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) {
    result.push_back(static_cast<char>(value));
  }
  return result;
}
