// Preloaded into the program by the end-to-end runner: fclose of a stream
// open for writing whose file's path contains $DUMPLINE_FAIL_CLOSE_OF closes
// the file and then reports the failure that a full disk or a lost network
// share would give at that moment.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_failing_file(std::FILE* stream) {
  const char* name = std::getenv("DUMPLINE_FAIL_CLOSE_OF");
  const int file = stream != nullptr ? fileno(stream) : -1;
  const int flags = file >= 0 ? fcntl(file, F_GETFL) : -1;
  if (name == nullptr || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return false;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
  char path[4096];
  const ssize_t size = readlink(link, path, sizeof path - 1);
  if (size <= 0) {
    return false;
  }
  path[size] = '\0';
  return std::strstr(path, name) != nullptr;
}

}  // namespace

extern "C" int fclose(std::FILE* stream) {
  using close_function = int (*)(std::FILE*);
  static const auto real_fclose = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "fclose"));
  const bool failing = is_failing_file(stream);
  const int result = real_fclose(stream);
  if (failing) {
    errno = EIO;
    return EOF;
  }
  return result;
}
