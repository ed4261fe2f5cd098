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

// Converts the input that `options` names into its output, with every message on standard error.
run_outcome run_conversion(const command_options& options);
