// Every difference between the POSIX and the Windows build of the program:
// the build takes platform_posix.cc or platform_win32.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Replaces the words of the command line by their UTF-8 form where the
// system hands them over in another code page (Windows), so that a file name
// of any language reaches the program whole.
void use_utf8_arguments(int* argc, char*** argv);

// Opens the file at `path` (UTF-8) for binary reading; nullptr with errno set
// when it cannot be opened, a directory included.
std::FILE* open_input_file(const char* path);

// Opens the file at `path` (UTF-8) for binary writing, created or emptied;
// nullptr with errno set when it cannot be opened.
std::FILE* open_output_file(const char* path);

// Makes `stream` carry bytes unchanged (no line-end or end-of-file translation).
void use_binary_mode(std::FILE* stream);

// Size in bytes of the file open as `stream`, left positioned at its start;
// -1 when the size cannot be told (a pipe, say).
std::int64_t file_size(std::FILE* stream);

// Reads the file open as `stream` into `buffer` of `size` bytes until the
// buffer is full or a read delivers nothing; returns the number of bytes read.
std::size_t read_whole_file(std::FILE* stream, std::uint8_t* buffer, std::size_t size);

// True when `path` names the regular file that standard input reads, also
// through a hard or symbolic link; devices and pipes are never that file.
bool is_standard_input_file(const char* path);

// True when standard output is the regular file that standard input reads.
bool standard_output_is_standard_input();
