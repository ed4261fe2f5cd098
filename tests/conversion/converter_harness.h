// Drives a converter through its calling contract the way the run driver does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "conversion/conversion_state.h"

// What one or more converter calls left behind.
struct conversion_result {
  std::string output;         // bytes written to the output stream
  std::string messages;       // bytes written to standard error
  std::string held_bytes;     // the held bytes at the start of file_buffer afterwards
  std::uint32_t space = 0;    // space_left afterwards
  std::uint16_t block = 0;    // the template's block number afterwards
  bool counters_kept = true;  // bytes_held + space_left stayed the buffer's size after every call
};

// One call on a buffer that holds `held` and has `behind` in the space after it.
// The buffer is allocated with exactly that size, so a read past it is caught.
conversion_result convert_once(converter convert, std::string_view held,
                               std::string_view behind = {});

// Feeds `input` as standard input would reach the converter: the first `split`
// bytes, a call, then the rest appended behind what the call left and a second call.
conversion_result convert_split(converter convert, std::string_view input, std::size_t split);

// Feeds `input` through a buffer of `capacity` bytes refilled after every call,
// as the run driver does with standard input.
conversion_result convert_in_portions(converter convert, std::string_view input,
                                      std::uint32_t capacity);

// One call on a whole buffer, and what it must leave behind.
struct buffer_case {
  const char* name;
  std::string input;
  std::string output;
  std::string messages;   // on standard error
  std::string left_held;  // the unfinished item carried to the start of the buffer
};

// Runs every case through one call of `convert`, the template set up by
// `setup` before each, and checks output, messages, held bytes and counters.
void expect_cases(converter convert, std::span<const buffer_case> cases, void (*setup)());

// Everything written to `stream` so far, read back from its start.
std::string read_all(std::FILE* stream);

// Bytes as a string, for building inputs from hexadecimal values.
std::string bytes(std::initializer_list<int> values);
