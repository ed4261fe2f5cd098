#include "converter_fuzzing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"

namespace {

// Everything written to `output`, and whether the run got stuck on an item
// that does not fit its buffer (or lost a foreign message to a refill, after
// which the dump direction legitimately reads the rest as new input).
struct fuzz_run {
  std::string output;
  bool comparable = true;
};

// A buffer of exactly `capacity` bytes, so that the sanitizer sees any read past it.
void allocate(std::size_t capacity) {
  file_buffer = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
  bytes_held = 0;
  space_left = static_cast<std::uint32_t>(capacity);
}

// Appends up to space_left bytes of input from `*next`.
void fill(const std::uint8_t* data, std::size_t size, std::size_t* next) {
  const std::size_t count = std::min<std::size_t>(space_left, size - *next);
  if (count != 0) {
    std::memcpy(file_buffer + bytes_held, data + *next, count);
  }
  bytes_held += static_cast<std::uint32_t>(count);
  space_left -= static_cast<std::uint32_t>(count);
  *next += count;
}

// A foreign message whose end has not arrived is dropped with all held bytes;
// the dump direction then meets its rest as garbage, unlike a whole-file run.
bool drops_unended_message(const std::uint8_t* held, std::size_t count) {
  const auto* start = static_cast<const std::uint8_t*>(std::memchr(held, SYSEX_START, count));
  while (start != nullptr) {
    const auto rest = static_cast<std::size_t>(held + count - start);
    if (std::memchr(start, SYSEX_END, rest) == nullptr) {
      return true;
    }
    start = static_cast<const std::uint8_t*>(std::memchr(start + 1, SYSEX_START, rest - 1));
  }
  return false;
}

// Calls `convert` until the input is used up, through a buffer of `capacity`
// bytes refilled after every call; capacity == size is the whole-file run.
fuzz_run drive(converter convert, const std::uint8_t* data, std::size_t size, std::size_t capacity,
               void (*before_call)(const std::uint8_t* input, std::size_t size)) {
  fuzz_run run;
  char* text = nullptr;
  std::size_t text_size = 0;
  std::FILE* output = open_memstream(&text, &text_size);
  require(output != nullptr, "open_memstream");
  allocate(capacity);
  std::size_t next = 0;
  fill(data, size, &next);
  before_call(file_buffer, bytes_held);
  std::string held_before;
  while (bytes_held != 0) {
    held_before.assign(reinterpret_cast<const char*>(file_buffer), bytes_held);
    convert(nullptr, output, &bytes_held, &space_left);
    require(bytes_held + space_left == capacity, "bytes_held + space_left changed");
    require(bytes_held <= held_before.size(), "bytes_held grew");
    const std::size_t consumed = held_before.size() - bytes_held;
    require(std::memcmp(file_buffer, held_before.data() + consumed, bytes_held) == 0,
            "the unconverted bytes are not at the start of the buffer");
    if (next == size) {
      break;
    }
    if (space_left == 0) {
      run.comparable = false;  // an item longer than the buffer
      break;
    }
    if (convert == sysex_to_text && bytes_held == 0 &&
        drops_unended_message(reinterpret_cast<const std::uint8_t*>(held_before.data()),
                              held_before.size())) {
      run.comparable = false;
    }
    fill(data, size, &next);
  }
  std::free(file_buffer);
  file_buffer = nullptr;
  std::fclose(output);
  run.output.assign(text, text_size);
  std::free(text);
  return run;
}

}  // namespace

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void fuzz_converter(converter convert, const std::uint8_t* data, std::size_t size,
                    void (*before_call)(const std::uint8_t* input, std::size_t size)) {
  if (size < 2) {
    return;
  }
  // The first two bytes choose the portion size, small so that refills happen often.
  const std::size_t capacity = 1 + (data[0] | data[1] << 8) % 512;
  data += 2;
  size -= 2;
  const fuzz_run whole = drive(convert, data, size, size, before_call);
  const fuzz_run portions = drive(convert, data, size, capacity, before_call);
  if (portions.comparable) {
    require(whole.output == portions.output, "portions give other output than the whole input");
  }
}
