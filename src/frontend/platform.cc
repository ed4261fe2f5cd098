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

void advise_large_buffer(void*, std::size_t) {}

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
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

void advise_large_buffer(void* buffer, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
#ifdef MADV_HUGEPAGE
  // Huge pages cut the page faults of filling a large buffer by a factor of
  // 512; the advice takes whole huge pages only, so the range is trimmed to them.
  constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
  const std::uintptr_t first_huge = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last_huge = (start + size) & ~(HUGE_PAGE - 1);
  if (last_huge > first_huge) {
    madvise(reinterpret_cast<void*>(first_huge), last_huge - first_huge, MADV_HUGEPAGE);
  }
#endif
#ifdef MADV_POPULATE_WRITE
  // One call maps every page at once, instead of one page fault for each page
  // as the read fills the buffer. Older kernels refuse it; nothing is lost then.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first_page = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last_page = (start + size) & ~(page - 1);
  if (last_page > first_page) {
    madvise(reinterpret_cast<void*>(first_page), last_page - first_page, MADV_POPULATE_WRITE);
  }
#endif
  (void)start;
  (void)size;
}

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
