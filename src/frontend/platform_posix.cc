// The POSIX build's side of platform.h.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/platform.h"

namespace {

// A regular file is told by its device and its inode, which all names and
// links of the file share.
bool same_regular_file(int open_file, const struct stat& other) {
  struct stat open_status;
  return fstat(open_file, &open_status) == 0 && S_ISREG(open_status.st_mode) &&
         S_ISREG(other.st_mode) && open_status.st_dev == other.st_dev &&
         open_status.st_ino == other.st_ino;
}

// Copies into `target` the file that `path` names, a symbolic link followed,
// or `path` itself where no file has that name yet; false when it is too long.
bool resolve_path(const char* path, char (&target)[REPLACEMENT_PATH_SIZE]) {
  static_assert(REPLACEMENT_PATH_SIZE >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
  if (realpath(path, target) != nullptr) {
    return true;
  }
  const std::size_t length = std::strlen(path);
  if (length >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(target, path, length + 1);
  return true;
}

// The new file that an interrupt removes, or nullptr. The path lives in the
// run's replacement_file until the file has taken its name or is removed.
std::atomic<const char*> removed_on_interrupt{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the new file, then ends the process as the signal's default action
// would, so that the caller sees the interrupt (status 128 + signal in a shell).
extern "C" void remove_and_end(int signal_number) {
  if (const char* path = removed_on_interrupt.load()) {
    unlink(path);
  }
  raise(signal_number);  // the handler was reset on entry (SA_RESETHAND)
}

// Every interrupt that is not ignored (as `nohup` and background jobs ask)
// goes through remove_and_end from now on.
void catch_interrupts() {
  static bool caught = false;
  if (caught) {
    return;
  }
  caught = true;
  struct sigaction action = {};
  action.sa_handler = remove_and_end;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : INTERRUPTS) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

// Holds the interrupts back while the new file is made and its path noted,
// so that none comes between the two; returns the mask to restore. (No
// destructor does this: unwinding code would make the program load the C++
// library at start.)
sigset_t hold_interrupts() {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int signal_number : INTERRUPTS) {
    sigaddset(&held, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  return previous;
}

// The longest name of a file in a folder; the new file's name adds
// NEW_NAME_SUFFIX and a dot to the target's.
constexpr std::size_t LONGEST_NAME = NAME_MAX;
constexpr char NEW_NAME_SUFFIX[] = ".dumpline-XXXXXX";
constexpr std::size_t LONGEST_NAME_KEPT = LONGEST_NAME - 1 - (sizeof NEW_NAME_SUFFIX - 1);

// The length of the part of the target's name that the new file's name
// keeps: all of it, or as many bytes as fit, cut before a UTF-8 letter.
int kept_name_length(const char* name) {
  std::size_t length = std::strlen(name);
  if (length > LONGEST_NAME_KEPT) {
    length = LONGEST_NAME_KEPT;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  return static_cast<int>(length);
}

// The permission bits that a file created now gets from the process's mask.
mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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
// page as a read fills it; false where the system cannot (older kernels).
bool map_pages(page_range range) {
#ifdef MADV_POPULATE_WRITE
  return range.size == 0 ||
         madvise(reinterpret_cast<void*>(range.first), range.size, MADV_POPULATE_WRITE) == 0;
#else
  (void)range;
  return false;
#endif
}

void* map_pages_of(void* range) {
  map_pages(*static_cast<page_range*>(range));
  return nullptr;
}

// From this size on, the back half of a buffer is mapped by a thread of its
// own: the kernel clears every new page, which takes about as long as the
// read that fills it, and the two then go on side by side.
constexpr std::size_t PARALLEL_MAPPING_SIZE = 16 * 1024 * 1024;

}  // namespace

// File names are bytes here; the command line reaches the program as typed.
void use_utf8_arguments(int*, char***) {}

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

std::FILE* open_output_file(const char* path) {
  return std::fopen(path, "wb");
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

std::size_t read_whole_file(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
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
    // fread delivers fewer bytes than asked for only at the end of the file
    // or on a read error.
    return std::fread(buffer, 1, size, stream);
  }
  // The read maps the front half itself, page by page as it goes. No thread
  // is started where the system refuses to map the back half's first page.
  page_range back_half = whole_pages(start + size / 2, end, page);
  pthread_t mapping_thread;
  const bool mapping = map_pages({back_half.first, std::min(back_half.size, page)}) &&
                       pthread_create(&mapping_thread, nullptr, map_pages_of, &back_half) == 0;
  const std::size_t count = std::fread(buffer, 1, size, stream);
  if (mapping) {
    pthread_join(mapping_thread, nullptr);
  }
  return count;
}

std::int64_t regular_file_size(std::FILE* stream) {
  struct stat status;
  return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : -1;
}

std::int64_t read_offset(std::FILE* stream) {
  return ftello(stream);
}

bool is_same_fifo(std::FILE* stream, const char* path) {
  struct stat open_status;
  struct stat other;
  return fstat(fileno(stream), &open_status) == 0 && S_ISFIFO(open_status.st_mode) &&
         stat(path, &other) == 0 && S_ISFIFO(other.st_mode) && open_status.st_dev == other.st_dev &&
         open_status.st_ino == other.st_ino;
}

// Ctrl+D at the start of a line ends what a terminal delivers; typed in a
// line, it only hands on that line so far.
void tell_how_typed_text_ends() {
  if (isatty(STDIN_FILENO)) {
    std::fputs(
        "Reading the text typed here: end it with Ctrl+D at the start of a line, or give a "
        "file with -i.\n",
        stderr);
  }
}

bool is_same_file(std::FILE* stream, const char* path) {
  struct stat other;
  return stat(path, &other) == 0 && same_regular_file(fileno(stream), other);
}

bool same_open_file(std::FILE* first, std::FILE* second) {
  struct stat other;
  return fstat(fileno(second), &other) == 0 && same_regular_file(fileno(first), other);
}

std::size_t folder_part_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<std::size_t>(slash + 1 - path) : 0;
}

int write_failure_number() {
  return errno != 0 ? errno : EIO;
}

bool path_exists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

bool is_folder(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool open_replacement(const char* path, replacement_file* replacement) {
  if (!resolve_path(path, replacement->target)) {
    return false;
  }
  const char* slash = std::strrchr(replacement->target, '/');
  const int folder_length =
      slash != nullptr ? static_cast<int>(slash + 1 - replacement->target) : 0;
  // A hidden name in the same folder, so that the rename stays on one file
  // system; the target's name, cut where it would make the name too long.
  const char* name = replacement->target + folder_length;
  const int length =
      std::snprintf(replacement->path, sizeof replacement->path, "%.*s.%.*s%s", folder_length,
                    replacement->target, kept_name_length(name), name, NEW_NAME_SUFFIX);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof replacement->path) {
    errno = ENAMETOOLONG;
    return false;
  }
  catch_interrupts();
  const sigset_t previous = hold_interrupts();
  const int file = mkstemp(replacement->path);
  if (file >= 0) {
    removed_on_interrupt.store(replacement->path);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (file < 0) {
    return false;
  }
  struct stat target;
  mode_t mode = default_file_mode();
  if (stat(replacement->target, &target) == 0) {
    mode = target.st_mode & 07777;
    // Only root may give a file away; anyone may keep a group of their own.
    // Either way the bits are set after, since a change of owner clears some.
    if (fchown(file, target.st_uid, target.st_gid) != 0) {
      (void)!fchown(file, static_cast<uid_t>(-1), target.st_gid);
    }
  }
  replacement->stream = fchmod(file, mode) == 0 ? fdopen(file, "wb") : nullptr;
  if (replacement->stream == nullptr) {
    const int error = errno;
    close(file);
    remove_replacement(*replacement);
    errno = error;
    return false;
  }
  return true;
}

namespace {

bool give_name(const char* from, const char* to, bool overwrite) {
  if (overwrite) {
    return rename(from, to) == 0;
  }
  // A second link takes the name only where it is free; file systems without
  // links get the rename, after a look at the name.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  if (path_exists(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

}  // namespace

namespace {

// The mask to restore once interrupts held since a replacement may come.
sigset_t mask_after_replacement;
bool held_after_replacement = false;

}  // namespace

// No interrupt comes while the new file takes its name, so none removes the
// new name or ends a run that has replaced its target: such a run has
// succeeded, and a script must not convert the file again.
bool put_replacement_in_place(const replacement_file& replacement, bool overwrite) {
  const sigset_t previous = hold_interrupts();
  const bool named = give_name(replacement.path, replacement.target, overwrite);
  if (!named) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return false;
  }
  removed_on_interrupt.store(nullptr);
  mask_after_replacement = previous;
  held_after_replacement = true;
  return true;
}

void release_interrupts() {
  if (held_after_replacement) {
    held_after_replacement = false;
    pthread_sigmask(SIG_SETMASK, &mask_after_replacement, nullptr);
  }
}

void remove_replacement(const replacement_file& replacement) {
  unlink(replacement.path);
  removed_on_interrupt.store(nullptr);
}

void print_text(const char* text) {
  std::fputs(text, stderr);
}

bool has_console_of_its_own() {
  return false;
}

void wait_for_key() {}
