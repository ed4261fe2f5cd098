#include "conversion/warning_position.h"

#ifdef DUMPLINE_WARNING_POSITIONS

#include "conversion/conversion_state.h"

namespace {

// -1 while no warning with a position is being printed.
double warning_offset = -1;

}  // namespace

void note_warning_position(const std::uint8_t* at) {
  warning_offset = static_cast<double>(at - file_buffer);
}

void note_warning_offset(std::uint64_t offset) {
  warning_offset = static_cast<double>(offset);
}

void forget_warning_position() {
  warning_offset = -1;
}

// Read by the page while the message is being printed: a double, since
// offsets reach 2^32 and a 64-bit integer does not cross into JavaScript as
// a number.
extern "C" double dumpline_warning_position() {
  return warning_offset;
}

#endif
