// Where in the input the cause of a warning stands, for a front end that
// places each message beside its line (the web page). Other builds record
// nothing: there the calls are empty and compile to nothing.
#pragma once

#include <cstdint>

#ifdef DUMPLINE_WARNING_POSITIONS
// The next warning is about the held byte at `at`, in a run that holds the
// whole input (a named file): its offset in the input.
void note_warning_position(const std::uint8_t* at);
// The next warning is about the input byte at `offset`.
void note_warning_offset(std::uint64_t offset);
// The warning has been printed: a message without a position may follow.
void forget_warning_position();
#else
inline void note_warning_position(const std::uint8_t*) {}
inline void note_warning_offset(std::uint64_t) {}
inline void forget_warning_position() {}
#endif
