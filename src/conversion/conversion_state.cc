/*
 * Defines the shared input state; the tail moves by memmove because source and destination may
 * overlap.
 */
#include "conversion/conversion_state.h"

#include <cstring>

std::uint8_t* file_buffer;
std::uint32_t bytes_held;
std::uint32_t space_left;

void keep_unfinished_tail(const std::uint8_t* tail, std::uint32_t held) {
  if (held != 0 && tail != file_buffer) {
    std::memmove(file_buffer, tail, held);
  }
}
