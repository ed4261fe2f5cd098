// Every difference between the POSIX and the Windows build of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens the file at `path` for binary reading; nullptr with errno set when it
// cannot be opened, a directory included.
std::FILE* open_input_file(const char* path);

// Makes `stream` carry bytes unchanged (no line-end or end-of-file translation).
void use_binary_mode(std::FILE* stream);

// Tells the system that `buffer` is large and filled at once, so that it is
// backed by fewer, larger pages where the system offers them.
void advise_large_buffer(void* buffer, std::size_t size);

// Size in bytes of the file open as `stream`, left positioned at its start;
// -1 when the size cannot be told (a pipe, say).
std::int64_t file_size(std::FILE* stream);
