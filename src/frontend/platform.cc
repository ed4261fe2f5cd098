#include "frontend/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

// Windows refuses to open a directory as a file by itself.
std::FILE* open_input_file(const char* path) {
  return std::fopen(path, "rb");
}

// Arguments reach the program as typed: no wildcard expansion at start-up
// (the MinGW-w64 start-up code reads this flag).
extern "C" {
int _dowildcard = 0;
}

void use_binary_mode(std::FILE* stream) {
  _setmode(_fileno(stream), _O_BINARY);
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

#else
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

// POSIX opens a directory for reading and fails only at the first read;
// refuse it at once, as Windows does.
std::FILE* open_input_file(const char* path) {
  std::FILE* stream = std::fopen(path, "rb");
  struct stat status;
  if (stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

void use_binary_mode(std::FILE*) {}

std::int64_t file_size(std::FILE* stream) {
  if (fseeko(stream, 0, SEEK_END) != 0) {
    return -1;
  }
  const off_t size = ftello(stream);
  if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
    return -1;
  }
  return size;
}
#endif
