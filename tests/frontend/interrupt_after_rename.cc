// Preloaded into the program by the end-to-end runner: right after rename()
// returns (the new file of a run that converts in place has taken the
// input's name), the process gets the signal numbered
// $DUMPLINE_INTERRUPT_AFTER_RENAME, as from Ctrl+C or `kill` at that moment.
#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using rename_function = int (*)(const char*, const char*);
  static const auto real_rename = reinterpret_cast<rename_function>(dlsym(RTLD_NEXT, "rename"));
  const int result = real_rename(from, to);
  const int saved_errno = errno;
  if (const char* signal_number = std::getenv("DUMPLINE_INTERRUPT_AFTER_RENAME")) {
    raise(std::atoi(signal_number));
  }
  errno = saved_errno;
  return result;
}
