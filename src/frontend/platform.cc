#include "frontend/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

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

HANDLE standard_handle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_standard_input(HANDLE file) {
  FILE_ID_INFO input;
  FILE_ID_INFO other;
  return regular_file_identity(standard_handle(stdin), &input) &&
         regular_file_identity(file, &other) && same_file(input, other);
}

}  // namespace

bool is_standard_input_file(const char* path) {
  // Opened for no access at all: only to ask what file the name stands for.
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool same = is_standard_input(file);
  CloseHandle(file);
  return same;
}

bool standard_output_is_standard_input() {
  return is_standard_input(standard_handle(stdout));
}

void prepare_large_buffer(void*, std::size_t) {}

void finish_buffer_preparation() {}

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
#include <pthread.h>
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

namespace {

// A regular file is told by its device and its inode, which all names and
// links of the file share.
bool is_standard_input(const struct stat& other) {
  struct stat input;
  return fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && S_ISREG(other.st_mode) &&
         input.st_dev == other.st_dev && input.st_ino == other.st_ino;
}

// The pages of [start, end) that lie wholly inside it, as a range of bytes.
struct page_range {
  std::uintptr_t first;
  std::uintptr_t size;
};

page_range whole_pages(std::uintptr_t start, std::uintptr_t end, std::uintptr_t page) {
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = end & ~(page - 1);
  return {first, last > first ? last - first : 0};
}

// Maps every page of the range at once, instead of one page fault for each
// page as a read fills it. Older kernels refuse it; nothing is lost then.
void map_pages(page_range range) {
#ifdef MADV_POPULATE_WRITE
  if (range.size > 0) {
    madvise(reinterpret_cast<void*>(range.first), range.size, MADV_POPULATE_WRITE);
  }
#else
  (void)range;
#endif
}

// From this size on, the back half of a buffer is mapped by a thread of its
// own: the kernel clears every new page, which takes about as long as the
// read that fills it, and the two then go on side by side.
constexpr std::size_t PARALLEL_MAPPING_SIZE = 16 * 1024 * 1024;
page_range back_half;
pthread_t mapping_thread;
bool mapping_thread_running;

void* map_back_half(void*) {
  map_pages(back_half);
  return nullptr;
}

}  // namespace

bool is_standard_input_file(const char* path) {
  struct stat other;
  return stat(path, &other) == 0 && is_standard_input(other);
}

bool standard_output_is_standard_input() {
  struct stat output;
  return fstat(STDOUT_FILENO, &output) == 0 && is_standard_input(output);
}

void prepare_large_buffer(void* buffer, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t end = start + size;
#ifdef MADV_HUGEPAGE
  // Huge pages cut the page faults of filling a large buffer by a factor of
  // 512; the advice takes whole huge pages only.
  const page_range huge = whole_pages(start, end, 2 * 1024 * 1024);
  if (huge.size > 0) {
    madvise(reinterpret_cast<void*>(huge.first), huge.size, MADV_HUGEPAGE);
  }
#endif
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (size < PARALLEL_MAPPING_SIZE) {
    map_pages(whole_pages(start, end, page));
    return;
  }
  // The read maps the front half itself, page by page as it goes.
  back_half = whole_pages(start + size / 2, end, page);
  mapping_thread_running = pthread_create(&mapping_thread, nullptr, map_back_half, nullptr) == 0;
}

void finish_buffer_preparation() {
  if (mapping_thread_running) {
    pthread_join(mapping_thread, nullptr);
    mapping_thread_running = false;
  }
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
