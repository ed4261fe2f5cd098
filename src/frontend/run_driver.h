// The run: input, output, direction, conversion loop and clean-up.
#pragma once

#include <cstdint>

#include "frontend/command_line.h"

// Size of file_buffer when the input is standard input.
inline constexpr std::uint32_t STREAM_BUFFER_SIZE = 131072;

// How a run ended; main turns it into the exit status.
enum class run_outcome {
  converted,           // the input was converted to its end (warnings allowed)
  nothing_to_convert,  // the input was empty
  failed,              // something could not be done; a message said what
};

// What a run does beyond its command line; the console program takes the defaults.
struct run_settings {
  // The named output is written beside it under another name and takes its
  // name only after a run that converted to the end, and never in place of
  // an existing file.
  bool new_output_only = false;
  // A named text input as editors save it: a UTF-8 byte-order mark before it
  // is skipped, a UTF-16 text of ASCII letters alone is taken as those
  // letters, and its last line counts without a line end.
  bool editor_text = false;
  // A run that converted to the end but wrote nothing (a text of comments and
  // blank lines) ends as one with nothing to convert.
  bool nothing_written_is_nothing_to_convert = false;
};

// Converts the input that `options` names into its output, with every message on standard error.
run_outcome run_conversion(const command_options& options, const run_settings& settings = {});
