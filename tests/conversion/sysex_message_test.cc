/*
 * Checks the shared message template and the arithmetic of block numbers, which are spread over
 * two header bytes with seven bits in the low one.
 */
#include "conversion/sysex_message.h"

#include <gtest/gtest.h>

namespace {

TEST(SysexMessage, SetupCopiesInitialBytesAndIds) {
  // Spoils a block byte first, so that the test fails if setup does not restore it.
  sysex_template[7] = 0x55;
  setup_template(0x7F, 0x42);
  const std::uint8_t expected[] = {0xF0, 0x00, 0x20, 0x32, 0x7F, 0x42, 0x20, 0x00, 0x00, 0xF7};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), sysex_template));
  EXPECT_EQ(template_block_number(), 0);
}

struct block_case {
  std::uint16_t number;
  std::uint8_t high;
  std::uint8_t low;
};

TEST(SysexMessage, BlockNumbersStoreAndReadBack) {
  // 128 is the first number to reach the high byte. From 16384 on the high byte goes past seven
  // bits, yet the number still reads back.
  const block_case cases[] = {
      {0, 0x00, 0x00},     {127, 0x00, 0x7F},   {128, 0x01, 0x00},
      {16383, 0x7F, 0x7F}, {16384, 0x80, 0x00}, {32767, 0xFF, 0x7F},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.number);
    store_block_number(c.number);
    EXPECT_EQ(sysex_template[BLOCK_HIGH_BYTE], c.high);
    EXPECT_EQ(sysex_template[BLOCK_LOW_BYTE], c.low);
    EXPECT_EQ(template_block_number(), c.number);
  }
}

TEST(SysexMessage, ReadingMergesTheTopBitOfTheLowByte) {
  // The high byte gives 1 << 7 = 128 and the low byte has the same bit set; merging keeps 128,
  // where adding would give 256.
  const std::uint8_t merged[] = {0x01, 0x80};
  EXPECT_EQ(read_block_number(merged), 128);
  const std::uint8_t top[] = {0xFF, 0xFF};
  EXPECT_EQ(read_block_number(top), 32767);
}

TEST(SysexMessage, NextBlockNumberWrapsAfterTheLastOneAMessageCarries) {
  EXPECT_EQ(next_block_number(0), 1);
  EXPECT_EQ(next_block_number(127), 128);
  EXPECT_EQ(next_block_number(16382), 16383);
  EXPECT_EQ(next_block_number(16383), 0);
}

}  // namespace
