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

// Gets `buffer` ready for a read that fills it at once: backed by fewer,
// larger pages where the system offers them, and for a large buffer its back
// half mapped by a thread of its own while the read fills the front half.
void prepare_large_buffer(void* buffer, std::size_t size);

// Waits until prepare_large_buffer has finished with its buffer.
void finish_buffer_preparation();

// True when `path` names the regular file that standard input reads, also
// through a hard or symbolic link; devices and pipes are never that file.
bool is_standard_input_file(const char* path);

// True when standard output is the regular file that standard input reads.
bool standard_output_is_standard_input();

// Size in bytes of the file open as `stream`, left positioned at its start;
// -1 when the size cannot be told (a pipe, say).
std::int64_t file_size(std::FILE* stream);
