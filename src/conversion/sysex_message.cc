/*
 * Rebuilds the shared template at the start of a run, which also puts its block number back to 0.
 */
#include "conversion/sysex_message.h"

#include <algorithm>

std::uint8_t sysex_template[SYSEX_TEMPLATE_SIZE];

void setup_template(std::uint8_t device_id, std::uint8_t model_id) {
  std::copy(SYSEX_TEMPLATE_INITIAL.begin(), SYSEX_TEMPLATE_INITIAL.end(), sysex_template);
  sysex_template[DEVICE_ID_BYTE] = device_id;
  sysex_template[MODEL_ID_BYTE] = model_id;
}
