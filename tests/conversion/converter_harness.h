// Drives a converter through its calling contract the way the run driver
// does, over a buffer of exactly the size in use, so that a read past it is
// caught, and checks the contract after every call. The unit tests and the
// fuzzers both build on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "conversion/conversion_state.h"

// One dump message: the header with the IDs and block number, the payload, F7.
std::string dump_message(int block, std::string_view payload, int device = 0x7F, int model = 0x7F);

// Bytes as a string, for building inputs from hexadecimal values.
std::string bytes(std::initializer_list<int> values);

// Everything written to `stream` so far, read back from its start.
std::string read_all(std::FILE* stream);

// What one or more converter calls left behind.
struct driven_run {
  std::string output;         // what the converter handed on as output
  std::string held_bytes;     // the held bytes at the start of file_buffer afterwards
  std::uint32_t space = 0;    // space_left afterwards
  std::uint16_t block = 0;    // the template's block number afterwards
  bool contract_kept = true;  // after every call: bytes_held + space_left unchanged, no
                              // bytes gained, the unconverted ones at the buffer's start
  bool stuck = false;         // a full buffer held an item that it could not finish
};

// One call on a buffer that holds `held` and has `behind` in the space after it.
driven_run drive_once(converter convert, std::string_view held, std::string_view behind = {});

// Feeds `input` as standard input would reach the converter: the first `split`
// bytes, a call, then the rest appended behind what the call left and a second call.
driven_run drive_split(converter convert, std::string_view input, std::size_t split);

// Sees the bytes held before a call and how many of them the call left.
using call_observer = void (*)(std::string_view held_before, std::uint32_t held_after);

// Feeds `input` through a buffer of `capacity` bytes refilled after every
// call, as the run driver does with standard input, until the input is used
// up or the buffer is stuck; `observe`, when given, sees every call.
driven_run drive_in_portions(converter convert, std::string_view input, std::uint32_t capacity,
                             call_observer observe = nullptr);
