/*
 * Plays the part of the run driver for a converter: it sets up the shared buffer and counters,
 * appends input, calls the converter and collects what is left. Each drive goes from start through
 * append and call to finish, and finish frees the buffer. The buffer, its counters and the capture
 * pointer are globals, so one run must be finished before another starts.
 */
#include "conversion/converter_harness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "conversion/output_block.h"
#include "conversion/sysex_message.h"

std::string dump_message(int block, std::string_view payload, int device, int model) {
  // The block number is split into seven-bit halves: block 128 becomes 0x01 0x00. The header takes
  // nine bytes, so a payload of one byte makes a message of 11.
  std::string m = bytes({0xF0, 0x00, 0x20, 0x32, device, model, 0x20, block >> 7, block & 0x7F});
  m.append(payload);
  m.push_back(static_cast<char>(SYSEX_END));
  return m;
}

std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) {
    result.push_back(static_cast<char>(value));
  }
  return result;
}

std::string read_all(std::FILE* stream) {
  std::string content;
  // Reading starts at the front and leaves the stream at its end.
  std::rewind(stream);
  char chunk[4096];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    content.append(chunk, count);
  }
  return content;
}

namespace {

// The output of the run being driven, handed on block by block.
std::string* captured_output;
std::uint8_t capture_block[OUTPUT_BLOCK_SIZE + OUTPUT_SLACK];

// The bytes are copied out before the same block is returned, because the converter fills it
// again.
std::uint8_t* capture_block_bytes(std::uint8_t* block, std::size_t size, hand_on_mode) {
  captured_output->append(reinterpret_cast<const char*>(block), size);
  return block;
}

// A buffer of exactly `capacity` bytes with none held; its output captured in `run`.
void start(std::uint32_t capacity, driven_run* run) {
  captured_output = &run->output;
  gather_output(capture_block_bytes, capture_block);
  // Allocated at the exact capacity so that a memory checker sees an access past it; a capacity of
  // zero gets no buffer at all.
  file_buffer = capacity == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(capacity));
  bytes_held = 0;
  space_left = capacity;
}

void finish(driven_run* run) {
  if (bytes_held != 0) {
    run->held_bytes.assign(reinterpret_cast<const char*>(file_buffer), bytes_held);
  }
  run->space = space_left;
  // Read before another run sets up the template again, since the block number lives in shared
  // state.
  run->block = template_block_number();
  std::free(file_buffer);
  file_buffer = nullptr;
}

// Appends as much of `rest` as fits behind the held bytes; returns what did not fit.
std::string_view append(std::string_view rest) {
  const std::size_t count = std::min<std::size_t>(rest.size(), space_left);
  if (count != 0) {
    std::memcpy(file_buffer + bytes_held, rest.data(), count);
  }
  bytes_held += static_cast<std::uint32_t>(count);
  space_left -= static_cast<std::uint32_t>(count);
  return rest.substr(count);
}

// One call, checked against the contract.
void call(converter convert, driven_run* run, call_observer observe = nullptr) {
  const std::uint32_t capacity = bytes_held + space_left;
  // Copied before the call, because the converter moves unconverted bytes within the same buffer.
  const std::string held_before(reinterpret_cast<const char*>(file_buffer), bytes_held);
  convert(nullptr, nullptr, &bytes_held, &space_left);
  // The bytes left must be the tail of those held before: if 12 were held and 5 remain, the buffer
  // must now start with the last 5 of the 12. The sum of held and free bytes must not change
  // either.
  if (bytes_held + space_left != capacity || bytes_held > held_before.size() ||
      (bytes_held != 0 &&
       std::memcmp(file_buffer, held_before.data() + held_before.size() - bytes_held, bytes_held) !=
           0)) {
    run->contract_kept = false;
  }
  if (observe != nullptr) {
    observe(held_before, bytes_held);
  }
}

}  // namespace

driven_run drive_once(converter convert, std::string_view held, std::string_view behind) {
  driven_run run;
  start(static_cast<std::uint32_t>(held.size() + behind.size()), &run);
  append(held);
  if (!behind.empty()) {
    // These bytes are put in the buffer but not counted as held, so they lie in the free space
    // where the converter must not take them for input.
    std::memcpy(file_buffer + bytes_held, behind.data(), behind.size());
  }
  call(convert, &run);
  finish(&run);
  return run;
}

driven_run drive_split(converter convert, std::string_view input, std::size_t split) {
  driven_run run;
  start(static_cast<std::uint32_t>(input.size()), &run);
  // A split of 0 makes the first call with nothing held, and a split at the full size makes the
  // second one without new input.
  append(input.substr(0, split));
  call(convert, &run);
  append(input.substr(split));
  call(convert, &run);
  finish(&run);
  return run;
}

driven_run drive_in_portions(converter convert, std::string_view input, std::uint32_t capacity,
                             call_observer observe) {
  driven_run run;
  start(capacity, &run);
  std::string_view rest = append(input);
  while (bytes_held != 0) {
    call(convert, &run, observe);
    // Checked after the call, so the last portion is still converted once; an unfinished item may
    // then stay held.
    if (rest.empty()) {
      break;
    }
    // No room is left for more input, so another call would see the same bytes and the loop would
    // never end.
    if (space_left == 0) {
      run.stuck = true;
      break;
    }
    rest = append(rest);
  }
  finish(&run);
  return run;
}
