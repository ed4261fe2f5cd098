// The converter harness for GoogleTest: runs with what the converter printed
// on standard error, and tables of cases for one call.
#pragma once

#include <span>
#include <string>

#include "conversion/converter_harness.h"

// A driven run and what the converter printed on standard error meanwhile.
struct conversion_result : driven_run {
  std::string messages;
};

// drive_once, drive_split and drive_in_portions with standard error captured.
conversion_result convert_once(converter convert, std::string_view held,
                               std::string_view behind = {});
conversion_result convert_split(converter convert, std::string_view input, std::size_t split);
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
// `setup` before each, and checks output, messages, held bytes and the contract.
void expect_cases(converter convert, std::span<const buffer_case> cases, void (*setup)());
