// The run driver as the programs use it: one run after another in one
// process, as the drop program runs one for every file and the page one for
// every conversion.
#include "frontend/run_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "conversion/converter_harness.h"

namespace {

#ifdef _WIN32
int descriptor_of(std::FILE* stream) {
  return _fileno(stream);
}
#else
int descriptor_of(std::FILE* stream) {
  return fileno(stream);
}
#endif

void write_file(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

// The descriptor that the next file opened gets: the lowest free one. It
// stays the same over runs that close every file they open.
int next_descriptor(const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    return -1;
  }
  const int descriptor = descriptor_of(probe);
  std::fclose(probe);
  return descriptor;
}

struct run_case {
  const char* name;
  std::string input;
  bool beside;  // the output written beside its name first, as the drop program does
  bool output_folder_missing;
  run_outcome outcome;
};

// An input left open by each run would use up the files a process may hold
// open, one run at a time, long before the page or the drop program ends.
TEST(RunDriver, EveryRunClosesTheFilesItOpened) {
  const std::string base =
      testing::TempDir() + "dumpline_run_driver_" + std::to_string(std::random_device{}());
  const std::string input = base + ".in";
  const std::string output = base + ".out";
  const std::string unreachable = base + ".missing/out";
  const run_case cases[] = {
      {"dump to text", dump_message(0, "abc"), false, false, run_outcome::converted},
      {"text to dump", "abc\n", false, false, run_outcome::converted},
      {"text to dump beside", "abc\n", true, false, run_outcome::converted},
      {"empty input", "", false, false, run_outcome::nothing_to_convert},
      {"empty input beside", "", true, false, run_outcome::nothing_to_convert},
      {"unfinished message", dump_message(0, "abc").substr(0, 10), false, false,
       run_outcome::failed},
      {"unfinished message beside", dump_message(0, "abc").substr(0, 10), true, false,
       run_outcome::failed},
      {"output that cannot be opened", "abc\n", false, true, run_outcome::failed},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(input, c.input);
    std::remove(output.c_str());
    command_options options;
    options.input_path = input.c_str();
    options.output_path = c.output_folder_missing ? unreachable.c_str() : output.c_str();
    const run_settings settings{.new_output_only = c.beside};
    // The messages are caught in a file of their own, open from before the
    // first look at the descriptors to after the last.
    testing::internal::CaptureStderr();
    const int before = next_descriptor(input);
    run_outcome outcomes[3];
    for (run_outcome& outcome : outcomes) {
      outcome = run_conversion(options, settings);
      std::remove(output.c_str());
    }
    const int after = next_descriptor(input);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(before, 0);
    EXPECT_EQ(after, before);
    for (const run_outcome outcome : outcomes) {
      EXPECT_EQ(outcome, c.outcome);
    }
  }
  std::remove(input.c_str());
}

}  // namespace
