// The Windows build's side of platform.h.
// windows.h first: the other system headers build on it.
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/platform.h"

namespace {

// `text` in UTF-8, in memory that lives as long as the program; nullptr when
// it cannot be converted.
char* to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  char* utf8 = size > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size))) : nullptr;
  if (utf8 != nullptr) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, nullptr, nullptr);
  }
  return utf8;
}

// The UTF-8 `path` as the wide string that the file calls take; empty, with
// errno set, when it is no UTF-8.
std::wstring to_wide(const char* path) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
  if (size <= 0 ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), size) != size) {
    errno = EINVAL;
    return {};
  }
  wide.pop_back();  // the terminator that the conversion wrote
  return wide;
}

std::FILE* open_file(const char* path, const wchar_t* mode) {
  const std::wstring wide = to_wide(path);
  return wide.empty() ? nullptr : _wfopen(wide.c_str(), mode);
}

}  // namespace

// The narrow words that the C library hands to main are in the system's ANSI
// code page, which cannot hold every letter; the wide command line can.
void use_utf8_arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    return;
  }
  auto** utf8 =
      static_cast<char**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
  bool whole = utf8 != nullptr;
  for (int i = 0; whole && i < count; ++i) {
    utf8[i] = to_utf8(words[i]);
    whole = utf8[i] != nullptr;
  }
  LocalFree(words);
  if (whole) {
    *argc = count;
    *argv = utf8;
  }
}

// Windows refuses to open a directory as a file by itself.
std::FILE* open_input_file(const char* path) {
  return open_file(path, L"rb");
}

std::FILE* open_output_file(const char* path) {
  return open_file(path, L"wb");
}

// Arguments reach the program as typed: no wildcard expansion at start-up
// (the MinGW-w64 start-up code reads this flag).
extern "C" {
int _dowildcard = 0;
}

void use_binary_mode(std::FILE* stream) {
  _setmode(_fileno(stream), _O_BINARY);
}

namespace {

// A regular file is told by its volume and its ID on that volume, which all
// names and links of the file share.
bool regular_file_identity(HANDLE file, FILE_ID_INFO* identity) {
  FILE_BASIC_INFO basic;
  return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         GetFileInformationByHandleEx(file, FileIdInfo, identity, sizeof *identity);
}

bool same_file(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
  // Wine gives no volume serial (0) for the standard handles that a program
  // inherits from its host system; a real volume always has one.
  const bool same_volume = a.VolumeSerialNumber == b.VolumeSerialNumber ||
                           a.VolumeSerialNumber == 0 || b.VolumeSerialNumber == 0;
  return same_volume && std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0;
}

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool same_regular_file(HANDLE first, HANDLE second) {
  FILE_ID_INFO first_identity;
  FILE_ID_INFO second_identity;
  return regular_file_identity(first, &first_identity) &&
         regular_file_identity(second, &second_identity) &&
         same_file(first_identity, second_identity);
}

// The file at `path`, opened for no access at all: only to ask about it.
HANDLE open_for_questions(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The errno that tells the last failure of a file call.
int last_error_number() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

bool is_same_file(std::FILE* stream, const char* path) {
  const std::wstring wide = to_wide(path);
  const HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE : open_for_questions(wide);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool same = same_regular_file(handle_of(stream), file);
  CloseHandle(file);
  return same;
}

bool same_open_file(std::FILE* first, std::FILE* second) {
  return same_regular_file(handle_of(first), handle_of(second));
}

std::size_t folder_part_length(const char* path) {
  const char* end = nullptr;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') {
      end = at + 1;
    }
  }
  return end != nullptr ? static_cast<std::size_t>(end - path) : 0;
}

// A write to a pipe whose reader has closed it fails with ERROR_NO_DATA on
// Windows (ERROR_PIPE_NOT_CONNECTED under Wine), which the C library turns
// into EINVAL.
int write_failure_number() {
  const DWORD error = GetLastError();
  if (error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE) {
    return EPIPE;
  }
  return errno != 0 ? errno : EIO;
}

bool path_exists(const char* path) {
  const std::wstring wide = to_wide(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const char* path) {
  const std::wstring wide = to_wide(path);
  const DWORD attributes =
      wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The new file that an interrupt removes; empty when there is none. The
// console's control handler runs on a thread of its own, and reads it only
// while the flag is set.
wchar_t removed_on_interrupt[MAX_PATH];
std::atomic<bool> removing_on_interrupt{false};

// Held by the program from before a new file takes its target's name until
// release_interrupts(), or until it ends: the handler waits for it, so that
// an interrupt neither comes between the move and its note nor ends a run
// that has replaced its target.
SRWLOCK replacing = SRWLOCK_INIT;
bool held_after_replacement = false;

// Ctrl+C, Ctrl+Break and a closed console end the program here, after the
// new file is removed (it is open for sharing its deletion), with the status
// that Windows gives a program ended by Ctrl+C.
BOOL WINAPI remove_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&replacing);
  if (removing_on_interrupt.load()) {
    DeleteFileW(removed_on_interrupt);
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The file `name` emptied and opened for binary writing, so that another
// thread may delete it while it is open.
std::FILE* open_deletable(const wchar_t* name) {
  const HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = last_error_number();
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
  if (stream == nullptr) {
    const int error = errno;
    descriptor >= 0 ? _close(descriptor) : CloseHandle(file);
    errno = error;
  }
  return stream;
}

}  // namespace

// The new file is made by GetTempFileNameW, which picks a free name in the
// target's folder, short whatever the target's name. The replacement keeps
// the target's attributes and permissions.
bool open_replacement(const char* path, replacement_file* replacement) {
  const std::wstring target = to_wide(path);
  if (target.empty()) {
    return false;
  }
  const std::size_t slash = target.find_last_of(L"\\/:");
  const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash + 1);
  static const bool caught = SetConsoleCtrlHandler(remove_and_end, TRUE);
  (void)caught;
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(folder.c_str(), L"dl", 0, name) == 0) {
    errno = last_error_number();
    return false;
  }
  std::memcpy(removed_on_interrupt, name, sizeof name);
  removing_on_interrupt.store(true);
  replacement->stream = open_deletable(name);
  if (replacement->stream == nullptr) {
    const int error = errno;
    DeleteFileW(name);
    removing_on_interrupt.store(false);
    errno = error;
    return false;
  }
  char* utf8_name = to_utf8(name);
  const bool named = utf8_name != nullptr && std::strlen(utf8_name) < sizeof replacement->path &&
                     std::strlen(path) < sizeof replacement->target;
  if (named) {
    std::strcpy(replacement->path, utf8_name);
    std::strcpy(replacement->target, path);
  }
  std::free(utf8_name);
  if (!named) {
    std::fclose(replacement->stream);
    DeleteFileW(name);
    removing_on_interrupt.store(false);
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

namespace {

// The attributes that a user sets on a file and expects it to keep.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Puts `from` in place of the file `to`, whose attributes it takes. A
// read-only file cannot be replaced: its mark is taken off for the move and
// set again on whichever file then has the name.
bool replace_keeping_attributes(const std::wstring& from, const std::wstring& to) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  const bool known = attributes != INVALID_FILE_ATTRIBUTES;
  if (known && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const bool moved = ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) ||
                     MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  const DWORD error = GetLastError();
  if (known) {
    const DWORD now = GetFileAttributesW(to.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(to.c_str(), (now & ~KEPT_ATTRIBUTES) | (attributes & KEPT_ATTRIBUTES));
    }
  }
  SetLastError(error);
  return moved;
}

}  // namespace

bool put_replacement_in_place(const replacement_file& replacement, bool overwrite) {
  const std::wstring from = to_wide(replacement.path);
  const std::wstring to = to_wide(replacement.target);
  // Still held after an earlier replacement that was not released: the lock
  // is not taken twice, as held signals are not held twice on POSIX.
  const bool held_before = held_after_replacement;
  if (!held_before) {
    AcquireSRWLockExclusive(&replacing);
  }
  const bool moved =
      overwrite ? replace_keeping_attributes(from, to) : MoveFileExW(from.c_str(), to.c_str(), 0);
  if (!moved) {
    errno = last_error_number();
    if (!held_before) {
      ReleaseSRWLockExclusive(&replacing);
    }
    return false;
  }
  removing_on_interrupt.store(false);
  held_after_replacement = true;
  return true;
}

void release_interrupts() {
  if (held_after_replacement) {
    held_after_replacement = false;
    ReleaseSRWLockExclusive(&replacing);
  }
}

void remove_replacement(const replacement_file& replacement) {
  DeleteFileW(to_wide(replacement.path).c_str());
  removing_on_interrupt.store(false);
}

// A console shows UTF-8 bytes in its own code page (437, 850 ...), which
// garbles every letter beyond ASCII; its wide interface takes them all.
void print_text(const char* text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size > 1) {
      std::wstring wide(static_cast<std::size_t>(size), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
      DWORD written = 0;
      WriteConsoleW(error, wide.data(), static_cast<DWORD>(size - 1), &written, nullptr);
    }
    return;
  }
  std::fputs(text, stderr);
}

// A console that Windows opened for this program alone has no other process
// attached; one of a command prompt has the prompt too.
bool has_console_of_its_own() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key() {
  _getch();
}

std::size_t read_whole_file(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
  // fread delivers fewer bytes than asked for only at the end of the file or
  // on a read error.
  return std::fread(buffer, 1, size, stream);
}

std::int64_t regular_file_size(std::FILE* stream) {
  struct _stat64 status;
  return _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG
             ? status.st_size
             : -1;
}

std::int64_t read_offset(std::FILE* stream) {
  return _ftelli64(stream);
}

bool is_same_fifo(std::FILE*, const char*) {
  return false;
}

// A console's read delivers nothing, the end of the input, for a line that
// starts with Ctrl+Z (then Enter). The C library's _isatty holds for the NUL
// device too; only a console has a console mode.
void tell_how_typed_text_ends() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    std::fputs(
        "Reading the text typed here: end it with Ctrl+Z and Enter at the start of a line, or "
        "give a file with -i.\n",
        stderr);
  }
}

std::int64_t file_size(std::FILE* stream) {
  if (_fseeki64(stream, 0, SEEK_END) != 0) {
    return -1;
  }
  const std::int64_t size = _ftelli64(stream);
  if (size < 0 || _fseeki64(stream, 0, SEEK_SET) != 0) {
    return -1;
  }
  return size;
}
