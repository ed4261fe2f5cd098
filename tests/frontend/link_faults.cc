// Preloaded into the drop program by its tests: link() behaves as on a file
// system without hard links, or as when another program takes the name at
// that moment, as $DUMPLINE_LINK_FAULT says:
//   unsupported  link fails with EPERM (FAT, some network shares)
//   taken        the name is taken first, so link fails with EEXIST
//   both         the name is taken first, and link fails with EPERM
// The name is taken by a file that holds "taken by another program\n".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void take_name(const char* path) {
  const int file = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (file >= 0) {
    static const char content[] = "taken by another program\n";
    (void)!write(file, content, sizeof content - 1);
    close(file);
  }
}

}  // namespace

extern "C" int link(const char* from, const char* to) {
  using link_function = int (*)(const char*, const char*);
  static const auto real_link = reinterpret_cast<link_function>(dlsym(RTLD_NEXT, "link"));
  const char* fault = std::getenv("DUMPLINE_LINK_FAULT");
  if (fault == nullptr) {
    return real_link(from, to);
  }
  if (std::strcmp(fault, "taken") == 0 || std::strcmp(fault, "both") == 0) {
    take_name(to);
  }
  if (std::strcmp(fault, "unsupported") == 0 || std::strcmp(fault, "both") == 0) {
    errno = EPERM;
    return -1;
  }
  return real_link(from, to);
}
