#include "frontend/command_line.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int VERSION_MAJOR = 0;
constexpr int VERSION_MINOR = 3;

// The low 8 bits of `word` read as strtoul does in base 10, or false when
// the word is empty or has anything after the number.
bool parse_id(const char* word, std::uint8_t* id) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(word, &end, 10);
  if (*word == '\0' || *end != '\0') {
    return false;
  }
  *id = static_cast<std::uint8_t>(value);
  return true;
}

// Takes `word` as the argument of option `pending`; the error text or nullptr.
const char* take_argument(char pending, const char* word, command_options* options) {
  switch (pending) {
    case 'i':
      options->input_path = word;
      return nullptr;
    case 'o':
      options->output_path = word;
      return nullptr;
    case 'd':
      return parse_id(word, &options->device_id) ? nullptr : "Invalid number";
    default:
      return parse_id(word, &options->model_id) ? nullptr : "Invalid number";
  }
}

// Handles an option word; sets *pending for options that take an argument.
const char* take_option(const char* word, char* pending, command_options* options) {
  if (word[0] != '-') {
    return "Invalid option";
  }
  switch (word[1]) {
    case 'd':
    case 'i':
    case 'm':
    case 'o':
      *pending = word[1];
      return nullptr;
    case 'h':
      return "Help requested";
    case 's':
      options->force_sysex = true;
      return nullptr;
    case 't':
      options->force_text = true;
      return nullptr;
    default:
      return "Invalid option";
  }
}

}  // namespace

void print_banner() {
  std::fprintf(stderr,
               "Dumpline Version %d.%d (c) 2026 the Dumpline developers, free software under the "
               "MIT licence\n",
               VERSION_MAJOR, VERSION_MINOR);
}

const char* parse_command_line(int argc, const char* const* argv, command_options* options) {
  *options = command_options{};
  char pending = '\0';
  const char* error = nullptr;
  // A wide index: every word of a command line of any length is examined.
  for (int index = 1; index < argc && error == nullptr; ++index) {
    if (pending != '\0') {
      const char option = pending;
      pending = '\0';
      error = take_argument(option, argv[index], options);
    } else {
      error = take_option(argv[index], &pending, options);
    }
  }
  // Flags set before the parse stopped still count, so the conflict wins
  // over a later stop; an option left without its argument wins over both.
  if (options->force_sysex && options->force_text) {
    error = "Can't output SysEx and text together";
  }
  if (pending != '\0') {
    error = "Missing option argument";
  }
  return error;
}

void print_usage(const char* program, const char* error) {
  std::fprintf(stderr, "Usage: %s [options]\n", program);
  std::fprintf(stderr, "Error: %s\n", error);
  std::fputs(
      "Options:\n"
      "\t-i <input file>\t\tInput file (default stdin)\n"
      "\t-o <output file>\tOutput file (default stdout)\n"
      "\t-d <device id>\t\tDevice ID (used on SysEx output only)\n"
      "\t-m <model id>\t\tModel ID (used on SysEx output only)\n"
      "\t-s\t\t\tForce SysEx output (default autodetect)\n"
      "\t-t\t\t\tForce text output (default autodetect)\n"
      "\n"
      "-s and -t can't be used together for obvious reasons.\n",
      stderr);
}
