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

// Size in bytes of the regular file open as `stream`, its position left as it
// is; -1 for anything else (a pipe, a terminal, a device).
std::int64_t regular_file_size(std::FILE* stream);

// The offset in the file open as `stream` at which its next read starts; -1
// where there is none (a pipe).
std::int64_t read_offset(std::FILE* stream);

// True when `path` names the FIFO (a named pipe) open as `stream`, also
// through a link: what is read from it is gone, so it is never converted in
// place. Windows has no such files.
bool is_same_fifo(std::FILE* stream, const char* path);

// Where standard input is a terminal (a console), says on standard error that
// the text typed there is read, and how to end it.
void tell_how_typed_text_ends();

// True when `path` names the regular file open as `stream`, also through a
// hard or symbolic link; devices and pipes are never that file.
bool is_same_file(std::FILE* stream, const char* path);

// True when the streams `first` and `second` are open on one regular file
// (standard output and standard input, say).
bool same_open_file(std::FILE* first, std::FILE* second);

// True when a file, folder or link of that name exists.
bool path_exists(const char* path);

// True when `path` names a folder (through a link too).
bool is_folder(const char* path);

// The length of the folder part of `path`, up to and with its last
// separator; 0 when it names no folder.
std::size_t folder_part_length(const char* path);

// The errno that tells why a write to an output just failed. A pipe whose
// reader has gone gives EPIPE on every system (Windows says "invalid
// argument" by itself).
int write_failure_number();

// Room for a path of the longest length the system allows, and a suffix.
inline constexpr std::size_t REPLACEMENT_PATH_SIZE = 4096 + 64;

// A new file that takes the place of another only once it is complete. Its
// paths are arrays: a C++ string would make the program load the C++ library
// at start, which costs more than a small conversion takes.
struct replacement_file {
  std::FILE* stream = nullptr;              // open for binary writing until the run closes it
  char path[REPLACEMENT_PATH_SIZE] = {};    // the new file
  char target[REPLACEMENT_PATH_SIZE] = {};  // the name it is to take
};

// Creates a new, empty file for binary writing in the folder of `path` (of
// the file a symbolic link leads to), with the permission bits, and where the
// program may set them the owner, of the file there, if any; false with errno
// set when it cannot be created. Until the new file takes its name or is
// removed, an interrupt (Ctrl+C, a termination signal, a closed console)
// removes it before the program ends with the interrupt's status.
bool open_replacement(const char* path, replacement_file* replacement);

// Gives the closed new file its target's name: in place of the file there
// (keeping its attributes on Windows) when `overwrite`, otherwise only where
// the name is free (errno EEXIST when it is not); false with errno set when
// the name stays as it was. Interrupts are held from before the new name is
// given: once it is, the run has done its work, and an interrupt waits until
// release_interrupts() or, when that is not called, is dropped as the
// program ends with the run's own status.
bool put_replacement_in_place(const replacement_file& replacement, bool overwrite);

// Lets the interrupts held since a replacement took its name reach the
// program again (the drop program, between two files).
void release_interrupts();

// Removes the new file.
void remove_replacement(const replacement_file& replacement);

// Writes the UTF-8 `text` to standard error so that every letter shows as it
// is: through the console's own Unicode interface where standard error is a
// console (Windows), as bytes otherwise.
void print_text(const char* text);

// True when the program has a console window of its own, opened for it
// alone (Windows, started from Explorer), which closes the moment it ends.
bool has_console_of_its_own();

// Waits until a key is pressed on the console.
void wait_for_key();
