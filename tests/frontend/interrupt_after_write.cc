// Preloaded into the program by the end-to-end runner: right after the first
// fwrite to a file whose path contains ".dumpline-" (the new file of a run
// that converts in place), the process gets the signal numbered
// $DUMPLINE_INTERRUPT_AFTER_WRITE, as from Ctrl+C or `kill`, while the new
// file holds data.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_new_file(std::FILE* stream) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char path[4096];
  const ssize_t size = readlink(link, path, sizeof path - 1);
  if (size <= 0) {
    return false;
  }
  path[size] = '\0';
  return std::strstr(path, ".dumpline-") != nullptr;
}

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  using write_function = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
  static const auto real_fwrite = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "fwrite"));
  const std::size_t written = real_fwrite(data, size, count, stream);
  const char* signal_number = std::getenv("DUMPLINE_INTERRUPT_AFTER_WRITE");
  if (signal_number != nullptr && written > 0 && is_new_file(stream)) {
    std::fflush(stream);
    raise(std::atoi(signal_number));
  }
  return written;
}
