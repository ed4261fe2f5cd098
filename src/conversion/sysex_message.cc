#include "conversion/sysex_message.h"

#include <algorithm>

std::uint8_t sysex_template[SYSEX_TEMPLATE_SIZE];
std::uint64_t messages_written;

void setup_template(std::uint8_t device_id, std::uint8_t model_id) {
  std::copy(SYSEX_TEMPLATE_INITIAL.begin(), SYSEX_TEMPLATE_INITIAL.end(), sysex_template);
  sysex_template[DEVICE_ID_BYTE] = device_id;
  sysex_template[MODEL_ID_BYTE] = model_id;
  messages_written = 0;
}

std::uint16_t read_block_number(const std::uint8_t* block_bytes) {
  return static_cast<std::uint16_t>(block_bytes[0] << 7 | block_bytes[1]);
}

void store_block_number(std::uint16_t number) {
  sysex_template[BLOCK_HIGH_BYTE] = static_cast<std::uint8_t>(number >> 7);
  sysex_template[BLOCK_LOW_BYTE] = static_cast<std::uint8_t>(number & 0x7F);
}

std::uint16_t template_block_number() {
  return read_block_number(sysex_template + BLOCK_HIGH_BYTE);
}

std::uint16_t next_block_number(std::uint16_t block) {
  return block == LAST_BLOCK_NUMBER ? 0 : static_cast<std::uint16_t>(block + 1);
}
