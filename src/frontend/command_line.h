// The command line: banner, options and usage block.
#pragma once

#include <cstdint>

// Settings of an accepted command line.
struct command_options {
  const char* input_path = nullptr;   // nullptr: read standard input
  const char* output_path = nullptr;  // nullptr: write standard output
  std::uint8_t device_id = 127;       // written into messages in the text-to-dump direction
  std::uint8_t model_id = 127;        // written into messages in the text-to-dump direction
  bool force_sysex = false;           // -s: text to dump, whatever the input looks like
  bool force_text = false;            // -t: dump to text, whatever the input looks like
};

// Prints the banner that opens every run on standard error.
void print_banner();

// Reads argv[1] to argv[argc - 1] into `options`; nullptr when the command line
// is accepted, otherwise the error text for the usage block.
const char* parse_command_line(int argc, const char* const* argv, command_options* options);

// Prints the usage block with `error` on standard error; `program` is word 0.
void print_usage(const char* program, const char* error);
