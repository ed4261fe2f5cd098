// What one build of the program differs from another by: the line end of
// generated text, and whether bytes are scanned with SSE2 or a plain loop.
#pragma once

#include <string_view>

// Line terminator of generated text: CR LF for Windows builds, LF elsewhere.
#ifdef DUMPLINE_CRLF_LINE_END
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// Every x86-64 processor has SSE2, which compares 16 bytes in one step; other
// processors, and builds that test the plain loop, get the same bit masks
// from a loop.
#if defined(__SSE2__) && !defined(DUMPLINE_PORTABLE_SCAN)
#define DUMPLINE_SSE2 1
#endif
