#include <cstdio>

#include "frontend/command_line.h"
#include "frontend/platform.h"
#include "frontend/run_driver.h"

int main(int argc, char** argv) {
  // Every message goes out as it is printed, between the output written
  // before and after it; Windows buffers standard error that is no console.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  use_utf8_arguments(&argc, &argv);
  print_banner();
  command_options options;
  if (const char* error = parse_command_line(argc, argv, &options)) {
    print_usage(argc > 0 ? argv[0] : "dumpline", error);
    return 1;
  }
  return run_conversion(options) == run_outcome::failed ? 2 : 0;
}
