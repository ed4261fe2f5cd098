// Layout of one dump message and the template shared by both directions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A dump message: F0, maker ID 00 20 32, device ID, model ID, command 20,
// block number high 7 bits, block number low 7 bits, payload, F7.
inline constexpr std::uint8_t SYSEX_START = 0xF0;
inline constexpr std::uint8_t SYSEX_END = 0xF7;

inline constexpr std::size_t SYSEX_TEMPLATE_SIZE = 10;
// Bytes in front of the payload.
inline constexpr std::size_t SYSEX_HEADER_SIZE = 9;
// Bytes that a message must share with the template to be of the expected type.
inline constexpr std::size_t SYSEX_TYPE_SIZE = 7;
// Start byte and maker ID: what marks an input as a dump at all.
inline constexpr std::size_t SYSEX_DUMP_MARK_SIZE = 4;

inline constexpr std::size_t DEVICE_ID_BYTE = 4;
inline constexpr std::size_t MODEL_ID_BYTE = 5;
inline constexpr std::size_t BLOCK_HIGH_BYTE = 7;
inline constexpr std::size_t BLOCK_LOW_BYTE = 8;
inline constexpr std::size_t END_BYTE = 9;

// The highest block number that fits the two 7-bit block bytes of a message.
inline constexpr std::uint16_t LAST_BLOCK_NUMBER = 16383;

// What the template holds at the start of every run.
inline constexpr std::array<std::uint8_t, SYSEX_TEMPLATE_SIZE> SYSEX_TEMPLATE_INITIAL = {
    0xF0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, 0x00, 0x00, 0xF7};

// Pattern for incoming messages, header for outgoing ones, and carrier of the
// running block number in bytes 7 and 8 from one converter call to the next.
extern std::uint8_t sysex_template[SYSEX_TEMPLATE_SIZE];

// Starts a run: initial template bytes, then the given device and model IDs.
void setup_template(std::uint8_t device_id, std::uint8_t model_id);

// Block number of the two bytes at `block_bytes` (high, low), neither byte masked.
inline std::uint16_t read_block_number(const std::uint8_t* block_bytes) {
  return static_cast<std::uint16_t>(block_bytes[0] << 7 | block_bytes[1]);
}

// Stores `number` into the template's block bytes: high byte number >> 7, low byte number & 0x7F.
inline void store_block_number(std::uint16_t number) {
  sysex_template[BLOCK_HIGH_BYTE] = static_cast<std::uint8_t>(number >> 7);
  sysex_template[BLOCK_LOW_BYTE] = static_cast<std::uint8_t>(number & 0x7F);
}

// The running block number held in the template.
inline std::uint16_t template_block_number() {
  return read_block_number(sysex_template + BLOCK_HIGH_BYTE);
}

// The block number that follows `block`: 0 again after the last one that a message can carry.
inline std::uint16_t next_block_number(std::uint16_t block) {
  return block == LAST_BLOCK_NUMBER ? 0 : static_cast<std::uint16_t>(block + 1);
}
