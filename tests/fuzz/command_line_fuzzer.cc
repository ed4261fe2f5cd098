// The command-line parse over arbitrary words: it must end with an accepted
// command line or one of its error texts, and never read past the words.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter_fuzzing.h"
#include "frontend/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Words are separated by NUL bytes, as in a real argument vector.
  std::vector<std::string> words = {"dumpline"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) {
    argv.push_back(w.c_str());
  }
  command_options options;
  const char* error = parse_command_line(static_cast<int>(argv.size()), argv.data(), &options);
  if (error == nullptr) {
    require(!(options.force_sysex && options.force_text), "both directions accepted");
    return 0;
  }
  static const char* const texts[] = {"Invalid option", "Help requested", "Invalid number",
                                      "Can't output SysEx and text together",
                                      "Missing option argument"};
  bool known = false;
  for (const char* text : texts) {
    known = known || std::strcmp(error, text) == 0;
  }
  require(known, "unknown error text");
  return 0;
}
