// Text to dump over arbitrary bytes, whole and in portions; every message
// written must be a well-formed dump message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/sysex_message.h"
#include "conversion/text_to_sysex.h"
#include "converter_fuzzing.h"

namespace {

void default_ids(const std::uint8_t*, std::size_t) {
  setup_template(0x7F, 0x7F);
  start_text_to_sysex();
}

// F0, the header of the template's IDs, data bytes below 0x80, F7; numbered from 0.
void require_well_formed(const std::uint8_t* dump, std::size_t size) {
  std::uint16_t block = 0;
  std::size_t at = 0;
  while (at < size) {
    require(size - at >= SYSEX_TEMPLATE_SIZE + 1, "message too short");
    require(std::memcmp(dump + at, SYSEX_TEMPLATE_INITIAL.data(), DEVICE_ID_BYTE) == 0,
            "message does not start with F0 00 20 32");
    require(dump[at + DEVICE_ID_BYTE] == 0x7F && dump[at + MODEL_ID_BYTE] == 0x7F, "IDs");
    require(dump[at + 6] == 0x20, "command byte");
    require(read_block_number(dump + at + BLOCK_HIGH_BYTE) == block, "block number");
    block = next_block_number(block);
    at += SYSEX_HEADER_SIZE;
    while (at < size && dump[at] != SYSEX_END) {
      require(dump[at] < 0x80, "data byte of 0x80 or more");
      ++at;
    }
    require(at < size, "message without end byte");
    ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dump = fuzz_converter(text_to_sysex, data, size, default_ids);
  require_well_formed(reinterpret_cast<const std::uint8_t*>(dump.data()), dump.size());
  return 0;
}
