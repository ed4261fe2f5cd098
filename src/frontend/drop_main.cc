// dumpline-drop: converts every file named on its command line (as Explorer
// passes the files dropped on it) into its other form beside it.
#include <cstdio>

#include "frontend/command_line.h"
#include "frontend/dropped_file.h"
#include "frontend/platform.h"

int main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  use_utf8_arguments(&argc, &argv);
  print_banner();
  if (argc < 2) {
    std::fputs("Drop .syx or .txt files on dumpline-drop to convert them.\n", stderr);
  }
  bool all_converted = true;
  for (int index = 1; index < argc; ++index) {
    std::fputc('\n', stderr);
    all_converted = convert_dropped_file(argv[index]) && all_converted;
  }
  // A window that Windows opened for this program alone closes with it.
  if (has_console_of_its_own()) {
    std::fputs("\nPress any key to close this window.\n", stderr);
    wait_for_key();
  }
  return all_converted ? 0 : 1;
}
