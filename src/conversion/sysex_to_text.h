// Dump to text: one line of text for each message of the expected type.
#pragma once

#include <cstdint>
#include <cstdio>

// Converts the dump messages held in file_buffer into text lines on `output`,
// warning on standard error about garbage, foreign messages and block gaps.
void sysex_to_text(std::FILE* input, std::FILE* output, std::uint32_t* held, std::uint32_t* space);
