#include "converter_fuzzing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "conversion/converter_harness.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"

namespace {

// Set when a refill lost a foreign message whose end had not arrived, after
// which the dump direction legitimately reads the rest as new input.
bool lost_unended_message;

// A foreign message whose end has not arrived is dropped with all held bytes;
// the dump direction then meets its rest as garbage, unlike a whole-file run.
bool drops_unended_message(std::string_view held) {
  std::size_t start = held.find(static_cast<char>(SYSEX_START));
  while (start != std::string_view::npos) {
    if (held.find(static_cast<char>(SYSEX_END), start) == std::string_view::npos) {
      return true;
    }
    start = held.find(static_cast<char>(SYSEX_START), start + 1);
  }
  return false;
}

void note_lost_message(std::string_view held_before, std::uint32_t held_after) {
  if (held_after == 0 && drops_unended_message(held_before)) {
    lost_unended_message = true;
  }
}

}  // namespace

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::string fuzz_converter(converter convert, const std::uint8_t* data, std::size_t size,
                           void (*set_up)(const std::uint8_t* input, std::size_t size)) {
  if (size < 2) {
    return {};
  }
  // The first two bytes choose the portion size, small so that refills happen often.
  const auto capacity = static_cast<std::uint32_t>(1 + (data[0] | data[1] << 8) % 512);
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  set_up(data + 2, size - 2);
  const driven_run whole =
      drive_in_portions(convert, input, static_cast<std::uint32_t>(input.size()));
  require(whole.contract_kept, "the whole-input call broke the calling contract");
  set_up(data + 2, size - 2);
  lost_unended_message = false;
  const driven_run portions = drive_in_portions(
      convert, input, capacity, convert == sysex_to_text ? note_lost_message : nullptr);
  require(portions.contract_kept, "a call in portions broke the calling contract");
  if (!portions.stuck && !lost_unended_message) {
    require(whole.output == portions.output, "portions give other output than the whole input");
  }
  return whole.output;
}
