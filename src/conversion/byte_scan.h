// Byte searches over 16 bytes at a time, for the scans of both converters:
// with SSE2 where the build has it, otherwise with a plain loop that gives
// the same bit masks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/build_switches.h"

#ifdef DUMPLINE_SSE2
#include <emmintrin.h>
#endif

inline constexpr std::ptrdiff_t CHUNK_SIZE = 16;

// Up to 16 input bytes. Bit i of every mask below stands for byte i; the bits
// of bytes past the held ones are never set, and no such byte is ever read.
struct chunk {
#ifdef DUMPLINE_SSE2
  __m128i bytes;
#else
  std::uint8_t bytes[CHUNK_SIZE];
#endif
  std::uint32_t held;
};

// The 16 bytes from `at`, all of them held.
inline chunk load_full_chunk(const std::uint8_t* at) {
  chunk loaded;
  std::memcpy(&loaded.bytes, at, CHUNK_SIZE);
  loaded.held = 0xFFFF;
  return loaded;
}

// The 16 bytes from `at`, or those of them before `end`.
inline chunk load_chunk(const std::uint8_t* at, const std::uint8_t* end) {
  const std::ptrdiff_t count = end - at;
  if (count >= CHUNK_SIZE) {
    return load_full_chunk(at);
  }
  chunk loaded;
  std::uint8_t padded[CHUNK_SIZE] = {};
  std::memcpy(padded, at, static_cast<std::size_t>(count));
  std::memcpy(&loaded.bytes, padded, CHUNK_SIZE);
  loaded.held = (1u << count) - 1;
  return loaded;
}

// Bits of the held bytes equal to `first` or to `second`.
inline std::uint32_t equal_bits(const chunk& loaded, std::uint8_t first, std::uint8_t second) {
#ifdef DUMPLINE_SSE2
  const __m128i equal =
      _mm_or_si128(_mm_cmpeq_epi8(loaded.bytes, _mm_set1_epi8(static_cast<char>(first))),
                   _mm_cmpeq_epi8(loaded.bytes, _mm_set1_epi8(static_cast<char>(second))));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(equal)) & loaded.held;
#else
  std::uint32_t bits = 0;
  for (int i = 0; i < CHUNK_SIZE; ++i) {
    bits |= static_cast<std::uint32_t>(loaded.bytes[i] == first || loaded.bytes[i] == second) << i;
  }
  return bits & loaded.held;
#endif
}

// Bits of the held bytes equal to `value`.
inline std::uint32_t equal_bits(const chunk& loaded, std::uint8_t value) {
  return equal_bits(loaded, value, value);
}

// Bits of the held bytes of 0x80 or more.
inline std::uint32_t top_bits(const chunk& loaded) {
#ifdef DUMPLINE_SSE2
  return static_cast<std::uint32_t>(_mm_movemask_epi8(loaded.bytes)) & loaded.held;
#else
  std::uint32_t bits = 0;
  for (int i = 0; i < CHUNK_SIZE; ++i) {
    bits |= static_cast<std::uint32_t>(loaded.bytes[i] >> 7) << i;
  }
  return bits & loaded.held;
#endif
}

// The first `byte` in [from, to), or `to` when there is none. Made for long
// distances, such as a run of garbage.
inline const std::uint8_t* find_byte(const std::uint8_t* from, const std::uint8_t* to,
                                     std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(to - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : to;
}

// The first `byte` in [from, to), or `to` when there is none. Made for short
// distances, such as the end of one message: no call, no set-up.
inline const std::uint8_t* find_byte_near(const std::uint8_t* from, const std::uint8_t* to,
                                          std::uint8_t byte) {
  for (;; from += CHUNK_SIZE) {
    if (const std::uint32_t bits = equal_bits(load_chunk(from, to), byte)) {
      return from + std::countr_zero(bits);
    }
    if (to - from <= CHUNK_SIZE) {
      return to;
    }
  }
}

// Bytes that one look takes in at once: most lines and messages end within them.
inline constexpr std::ptrdiff_t WINDOW_SIZE = 4 * CHUNK_SIZE;

// Copies `count` bytes from `from` to `to`, which do not overlap. Made for the
// short runs of one message: a few moves of 16 or fewer bytes, no call.
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  if (count >= 16) {
    std::size_t done = 0;
    for (; count - done > 16; done += 16) {
      std::memcpy(to + done, from + done, 16);
    }
    std::memcpy(to + count - 16, from + count - 16, 16);  // the last bytes, overlapping
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      to[i] = from[i];
    }
  }
}

// Copies `count` bytes of a payload into output room from `to`. A payload of
// up to WINDOW_SIZE bytes with WINDOW_SIZE bytes readable from `from` before
// `readable_end` is moved whole in four fixed moves, no branch on its length:
// up to WINDOW_SIZE bytes from `to` are then written, the ones past the
// payload to be written over, so the room must reach that far (the output
// has slack for it).
inline void copy_payload(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                         const std::uint8_t* readable_end) {
  if (count <= WINDOW_SIZE && readable_end - from >= WINDOW_SIZE) {
    for (std::ptrdiff_t done = 0; done < WINDOW_SIZE; done += CHUNK_SIZE) {
      std::memcpy(to + done, from + done, CHUNK_SIZE);
    }
  } else {
    copy_bytes(to, from, count);
  }
}
