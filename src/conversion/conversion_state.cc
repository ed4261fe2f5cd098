#include "conversion/conversion_state.h"

#include <cstring>

std::uint8_t* file_buffer;
std::uint32_t bytes_held;
std::uint32_t space_left;
std::uint8_t output_buffer[OUTPUT_BUFFER_SIZE];
std::size_t output_held;

void keep_unfinished_tail(const std::uint8_t* tail, std::uint32_t held) {
  if (held != 0 && tail != file_buffer) {
    std::memmove(file_buffer, tail, held);
  }
}

void flush_output(std::FILE* output) {
  if (output_held != 0) {
    std::fwrite(output_buffer, 1, output_held, output);
    output_held = 0;
  }
}

void put_output_slowly(const std::uint8_t* bytes, std::size_t count, std::FILE* output) {
  flush_output(output);
  if (count >= OUTPUT_BUFFER_SIZE) {
    std::fwrite(bytes, 1, count, output);
  } else {
    std::memcpy(output_buffer, bytes, count);
    output_held = count;
  }
}
