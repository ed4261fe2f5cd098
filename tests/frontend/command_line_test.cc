/*
 * Runs parse_command_line on tables of words and checks the error text it returns or, for accepted
 * lines, the options it filled in. Each case gets its own argument vector, with a program name in
 * front, and fresh options, so no case depends on another. A last test uses a line of several
 * hundred words.
 */
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A refused case leaves `options` at {}, as its content is then not looked at.
struct parse_case {
  std::vector<const char*> words;  // after the program name
  const char* error;               // nullptr: accepted
  command_options options;         // compared when accepted
};

// Starts from the defaults, so a case names only what its words change and the comparison also
// shows that the other options stayed untouched.
command_options with(void (*change)(command_options&)) {
  command_options options;
  change(options);
  return options;
}

// Only the letter after the dash counts: "-ifile" acts as "-i", and "-st" sets force_sysex alone.
// An option's argument is taken as it stands, even "-s", and the last of repeated options wins.
// Numbers are cut to a byte: 300 gives 300 - 256 = 44, and -1 gives 255.
TEST(CommandLine, ParsesWordsIntoOptionsOrAnError) {
  // Mostly the first problem from the left is reported: "-x -s -t" is an invalid option, "-s -t
  // -x" a conflict. But "-s -t -d" reports the missing argument, whereas "-s -t -d x" reports the
  // conflict and not the bad number.
  const parse_case cases[] = {
      {{}, nullptr, {}},
      {{"-i", "in.syx", "-o", "out.txt"}, nullptr, with([](command_options& o) {
         o.input_path = "in.syx";
         o.output_path = "out.txt";
       })},
      {{"-i", "a", "-i", "b"}, nullptr, with([](command_options& o) { o.input_path = "b"; })},
      {{"-i", "-s"}, nullptr, with([](command_options& o) { o.input_path = "-s"; })},
      {{"-o", "-"}, nullptr, with([](command_options& o) { o.output_path = "-"; })},
      {{"-ifile", "x"}, nullptr, with([](command_options& o) { o.input_path = "x"; })},
      {{"-dx", "5"}, nullptr, with([](command_options& o) { o.device_id = 5; })},
      {{"-st"}, nullptr, with([](command_options& o) { o.force_sysex = true; })},
      {{"-t", "-t"}, nullptr, with([](command_options& o) { o.force_text = true; })},
      {{"-d", "300"}, nullptr, with([](command_options& o) { o.device_id = 44; })},
      {{"-d", "-1"}, nullptr, with([](command_options& o) { o.device_id = 255; })},
      {{"-m", "0"}, nullptr, with([](command_options& o) { o.model_id = 0; })},
      {{"-d", " 7"}, nullptr, with([](command_options& o) { o.device_id = 7; })},
      {{"-m", "+7"}, nullptr, with([](command_options& o) { o.model_id = 7; })},
      {{"-d", "1", "-d", "2"}, nullptr, with([](command_options& o) { o.device_id = 2; })},
      {{"-"}, "Invalid option", {}},
      {{"--"}, "Invalid option", {}},
      {{"-D"}, "Invalid option", {}},
      {{"file.txt"}, "Invalid option", {}},
      {{"-d", ""}, "Invalid number", {}},
      {{"-d", "12x"}, "Invalid number", {}},
      {{"-m", "0x10"}, "Invalid number", {}},
      {{"-m", "+"}, "Invalid number", {}},
      {{"-d", "7 "}, "Invalid number", {}},
      {{"-i"}, "Missing option argument", {}},
      {{"-s", "-o"}, "Missing option argument", {}},
      {{"-s", "-t", "-d"}, "Missing option argument", {}},
      {{"-s", "-t"}, "Can't output SysEx and text together", {}},
      {{"-s", "-t", "-x"}, "Can't output SysEx and text together", {}},
      {{"-s", "-t", "-d", "x"}, "Can't output SysEx and text together", {}},
      {{"-x", "-s", "-t"}, "Invalid option", {}},
      {{"-s", "-h", "-t"}, "Help requested", {}},
      {{"-s", "-t", "-h"}, "Can't output SysEx and text together", {}},
      {{"-h", "-x", "-i"}, "Help requested", {}},
      {{"-help"}, "Help requested", {}},
  };
  for (const parse_case& c : cases) {
    std::vector<const char*> argv = {"dumpline"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::string trace;
    // Brackets keep empty words and blanks visible: "-d" with an empty argument shows as [-d] [].
    for (const char* word : c.words) {
      trace += std::string("[") + word + "] ";
    }
    SCOPED_TRACE(trace);
    command_options options;
    const char* error = parse_command_line(static_cast<int>(argv.size()), argv.data(), &options);
    // EXPECT_STREQ takes two null pointers as equal and null as different from any string, so this
    // line also checks acceptance.
    EXPECT_STREQ(error, c.error);
    // Both must be null, or a wrongly refused case would add misleading option mismatches.
    if (c.error == nullptr && error == nullptr) {
      EXPECT_STREQ(options.input_path, c.options.input_path);
      EXPECT_STREQ(options.output_path, c.options.output_path);
      EXPECT_EQ(options.device_id, c.options.device_id);
      EXPECT_EQ(options.model_id, c.options.model_id);
      EXPECT_EQ(options.force_sysex, c.options.force_sysex);
      EXPECT_EQ(options.force_text, c.options.force_text);
    }
  }
}

TEST(CommandLine, ExaminesEveryWordOfALongCommandLine) {
  // With a narrow word index the 256th word would never be reached.
  std::vector<const char*> argv = {"dumpline"};
  // Repeating "-s" is no error, so only the final "-t" can cause one.
  for (int i = 0; i < 300; ++i) {
    argv.push_back("-s");
  }
  // This word has index 301 of 302; an eight-bit index would go from 255 back to 0 and not get
  // here.
  argv.push_back("-t");
  command_options options;
  EXPECT_STREQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), &options),
               "Can't output SysEx and text together");
}

}  // namespace
