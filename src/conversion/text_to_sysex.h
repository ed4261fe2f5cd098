// Text to dump: one numbered message for each text line with a payload.
#pragma once

#include <cstdint>
#include <cstdio>

// Starts a run of text to dump: no message written yet.
void start_text_to_sysex();

// Converts the complete text lines held in file_buffer into dump messages on
// `output`, skipping comments, blank lines and lines with bytes of 0x80 or more.
void text_to_sysex(std::FILE* input, std::FILE* output, std::uint32_t* held, std::uint32_t* space);
