// Preloaded into the program by the end-to-end runner: reading the run's
// input (a stream open for reading only: standard input or the named input)
// goes wrong once $DUMPLINE_READ_FAULT's OFFSET bytes have been delivered,
// as "OFFSET:FAULT" says:
//   a number  the read fails with that errno (5 EIO, a disk's bad sector;
//             104 ECONNRESET, a socket whose peer reset it; 21 EISDIR)
//   cut       the file is cut to OFFSET bytes first, as by another program
//             while it is read
//   grow      OFFSET line ends are appended to the file once its first read
//             is done, as by another program that writes to it meanwhile
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using read_function = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
using error_function = int (*)(std::FILE*);

std::size_t delivered = 0;
std::FILE* failed_stream = nullptr;

bool is_input(std::FILE* stream) {
  const int flags = fcntl(fileno(stream), F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

// The path of the file open as `stream`, or false.
bool path_of(std::FILE* stream, char (&path)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) {
    return false;
  }
  path[length] = '\0';
  return true;
}

void cut_file(std::FILE* stream, std::size_t size) {
  char path[4096];
  if (path_of(stream, path)) {
    (void)!truncate(path, static_cast<off_t>(size));
  }
}

void grow_file(std::FILE* stream, std::size_t count) {
  char path[4096];
  const int file = path_of(stream, path) ? open(path, O_WRONLY | O_APPEND) : -1;
  if (file >= 0) {
    for (std::size_t i = 0; i < count; ++i) {
      (void)!write(file, "\n", 1);
    }
    close(file);
  }
}

}  // namespace

extern "C" std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  static const auto real_fread = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "fread"));
  const char* fault = std::getenv("DUMPLINE_READ_FAULT");
  if (fault == nullptr || size != 1 || !is_input(stream)) {
    return real_fread(data, size, count, stream);
  }
  char* rest = nullptr;
  const std::size_t offset = std::strtoul(fault, &rest, 10);
  const bool cut = std::strcmp(rest, ":cut") == 0;
  if (std::strcmp(rest, ":grow") == 0) {
    const std::size_t read = real_fread(data, size, count, stream);
    if (delivered == 0) {
      grow_file(stream, offset);
    }
    delivered += read;
    return read;
  }
  if (cut && delivered == 0) {
    cut_file(stream, offset);
  }
  if (cut || delivered + count <= offset) {
    const std::size_t read = real_fread(data, size, count, stream);
    delivered += read;
    return read;
  }
  const std::size_t read = offset > delivered ? real_fread(data, 1, offset - delivered, stream) : 0;
  delivered += read;
  failed_stream = stream;
  errno = std::atoi(rest + 1);
  return read;
}

extern "C" int ferror(std::FILE* stream) {
  static const auto real_ferror = reinterpret_cast<error_function>(dlsym(RTLD_NEXT, "ferror"));
  return stream == failed_stream ? 1 : real_ferror(stream);
}
