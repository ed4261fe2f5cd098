// Dump to text over arbitrary bytes, whole and in portions.
#include <cstring>

#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "converter_fuzzing.h"

namespace {

// As the run driver does: the IDs of the first message become the expected type.
void take_first_message_ids(const std::uint8_t* input, std::size_t size) {
  setup_template(0x7F, 0x7F);
  if (size > MODEL_ID_BYTE) {
    sysex_template[DEVICE_ID_BYTE] = input[DEVICE_ID_BYTE];
    sysex_template[MODEL_ID_BYTE] = input[MODEL_ID_BYTE];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_converter(sysex_to_text, data, size, take_first_message_ids);
  return 0;
}
