// UTF-16 texts as Notepad saves them ("Unicode"), told apart from others.
#pragma once

#include <cstddef>
#include <cstdint>

// True when `text` starts as UTF-16 of ASCII letters does without its
// byte-order mark: a NUL beside each letter, on the same side every time.
// Its NUL bytes would go into a dump, so such a text is refused.
bool looks_like_unmarked_utf16(const std::uint8_t* text, std::size_t size);
