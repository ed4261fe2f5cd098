#include "frontend/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/conversion_state.h"
#include "conversion/output_writer.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "conversion/text_to_sysex.h"
#include "frontend/platform.h"

namespace {

// The largest input that the 32-bit buffer counters can describe.
constexpr std::int64_t MAX_INPUT_SIZE = 0xFFFFFFFF;

// The named input file or stdin, and the named output file or stdout.
std::FILE* input_stream;
std::FILE* output_stream;
// Standard input has delivered its last byte (or failed, which ends it too).
bool input_ended;
// A write failure has been reported; it is reported only once.
bool write_failure_reported;

// Input is read and output written in large blocks of the run's own; a stream
// buffer in between would only split every block into two system calls.
void unbuffer(std::FILE* stream) {
  std::setvbuf(stream, nullptr, _IONBF, 0);
}

void print_incomplete_notice() {
  std::fputs(
      "For some reason, the input file couldn't be handled completely, a reason for\n"
      "this could be a truncated input file, for SysEx files this is a sign for a\n"
      "corrupt file transmission, for a text file, this could just be a missing\n"
      "missing newline at the last line\n",
      stderr);
}

// Reads from `stream` into the space behind the held bytes until the buffer is
// full or a read delivers nothing.
void read_into_buffer(std::FILE* stream) {
  while (!input_ended && space_left > 0) {
    const std::size_t count = std::fread(file_buffer + bytes_held, 1, space_left, stream);
    bytes_held += static_cast<std::uint32_t>(count);
    space_left -= static_cast<std::uint32_t>(count);
    if (count == 0 || std::feof(stream) || std::ferror(stream)) {
      input_ended = true;
    }
  }
}

void fill_buffer() {
  read_into_buffer(input_stream);
}

// Opens and loads the named input whole; false when there is nothing to convert.
bool load_named_input(const char* path, run_outcome* outcome) {
  input_stream = open_input_file(path);
  if (input_stream == nullptr) {
    std::perror("Cannot open input file");
    return false;
  }
  unbuffer(input_stream);
  const std::int64_t size = file_size(input_stream);
  if (size == 0) {
    std::fputs("Input file is empty - nothing to do\n", stderr);
    *outcome = run_outcome::nothing_to_convert;
    return false;
  }
  // A size that cannot be told (-1) counts as one too large to allocate.
  if (size > 0 && size <= MAX_INPUT_SIZE) {
    file_buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  }
  if (file_buffer == nullptr) {
    std::fputs("Cannot allocate file buffer\n", stderr);
    return false;
  }
  space_left = static_cast<std::uint32_t>(size);
  prepare_large_buffer(file_buffer, static_cast<std::size_t>(size));
  read_into_buffer(input_stream);
  finish_buffer_preparation();
  if (bytes_held == 0) {
    std::fputs("Problem reading input file - nothing to do\n", stderr);
    std::free(file_buffer);
    file_buffer = nullptr;
    return false;
  }
  return true;
}

// Opening an output that is the file standard input reads would empty it
// before it is read, and appending to it would read the run's own output:
// refused, with the file left as it is.
bool output_is_own_input(const char* path) {
  if (path != nullptr && is_standard_input_file(path)) {
    std::fputs("Cannot open output file: it is the file that standard input reads\n", stderr);
    return true;
  }
  if (path == nullptr && standard_output_is_standard_input()) {
    std::fputs("Cannot write output: it is the file that standard input reads\n", stderr);
    return true;
  }
  return false;
}

bool allocate_stream_buffer(const char* output_path) {
  if (output_is_own_input(output_path)) {
    return false;
  }
  input_stream = stdin;
  use_binary_mode(stdin);
  unbuffer(stdin);
  file_buffer = static_cast<std::uint8_t*>(std::malloc(STREAM_BUFFER_SIZE));
  if (file_buffer == nullptr) {
    std::fputs("Cannot allocate file buffer\n", stderr);
    return false;
  }
  space_left = STREAM_BUFFER_SIZE;
  return true;
}

bool open_output(const char* path) {
  if (path == nullptr) {
    output_stream = stdout;
    use_binary_mode(stdout);
  } else {
    output_stream = std::fopen(path, "wb");
    if (output_stream == nullptr) {
      std::perror("Cannot open output file");
      return false;
    }
  }
  unbuffer(output_stream);
  return true;
}

void report_write_failure() {
  if (!write_failure_reported) {
    std::perror("Cannot write output");
    write_failure_reported = true;
  }
}

// False, with the failure reported, once a write to the output has failed.
bool output_is_sound() {
  if (const int error = output_error()) {
    errno = error;
    report_write_failure();
    return false;
  }
  return true;
}

// Flushes the output and closes it if the run opened it; false when a write failed.
bool finish_output(const char* path) {
  flush_output(output_stream);
  bool sound = output_is_sound() && std::fflush(output_stream) == 0 && !std::ferror(output_stream);
  if (path != nullptr && std::fclose(output_stream) != 0) {
    sound = false;
  }
  if (!sound) {
    report_write_failure();
  }
  return sound;
}

// Chooses the converter from the options or the first held byte.
converter choose_direction(const command_options& options) {
  if (options.force_sysex) {
    return text_to_sysex;
  }
  if (options.force_text) {
    return sysex_to_text;
  }
  if (file_buffer[0] == SYSEX_START) {
    std::fputs("First byte is SysEx start - using SysEx to text conversion.\n", stderr);
    return sysex_to_text;
  }
  std::fputs("First byte is no SysEx start - using text to SysEx conversion.\n", stderr);
  return text_to_sysex;
}

// Checks that the held input suits the direction; for text output takes the
// IDs of the first message and writes the generated-by line.
bool start_direction(converter convert) {
  if (convert == text_to_sysex) {
    if (file_buffer[0] >= 0x80) {
      std::fputs("First char of file is invalid, cannot convert to SysEx. Terminating.\n", stderr);
      return false;
    }
    return true;
  }
  // Fewer than six bytes cannot carry the IDs that the template takes over.
  if (bytes_held <= MODEL_ID_BYTE ||
      std::memcmp(file_buffer, sysex_template, SYSEX_DUMP_MARK_SIZE) != 0) {
    std::fputs("This is no Behringer SysEx dump. Terminating.\n", stderr);
    return false;
  }
  sysex_template[DEVICE_ID_BYTE] = file_buffer[DEVICE_ID_BYTE];
  sysex_template[MODEL_ID_BYTE] = file_buffer[MODEL_ID_BYTE];
  char line[128];
  const int size = std::snprintf(
      line, sizeof line, "# Generated by Dumpline. Input was DeviceID %d, ModelID %d%.*s%.*s",
      sysex_template[DEVICE_ID_BYTE], sysex_template[MODEL_ID_BYTE],
      static_cast<int>(line_end.size()), line_end.data(), static_cast<int>(line_end.size()),
      line_end.data());
  put_output(reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(size),
             output_stream);
  return true;
}

// Calls the converter until the input is used up, it cannot go on or a write
// to the output has failed.
void convert_all(converter convert, bool whole_file) {
  while (bytes_held > 0) {
    convert(input_stream, output_stream, &bytes_held, &space_left);
    if (output_error() != 0 || whole_file || input_ended) {
      return;
    }
    if (space_left == 0) {
      // A full buffer from which nothing could be converted never gets further.
      std::fprintf(stderr, "Message or line longer than %lu bytes on standard input - stopping.\n",
                   static_cast<unsigned long>(STREAM_BUFFER_SIZE));
      return;
    }
    fill_buffer();
  }
}

// Converts the held input and all that follows, writing one block of output
// while the next is converted; false when the input was not converted
// completely or the output failed.
bool convert_to_end(converter convert, bool whole_file) {
  start_output_writer(output_stream);
  convert_all(convert, whole_file);
  stop_output_writer(output_stream);
  if (!output_is_sound()) {
    return false;
  }
  if (bytes_held > 0) {
    print_incomplete_notice();
    return false;
  }
  return true;
}

// Everything between a held input and the clean-up.
run_outcome convert_held_input(const command_options& options) {
  setup_template(options.device_id, options.model_id);
  const bool whole_file = options.input_path != nullptr;
  if (!whole_file) {
    fill_buffer();
  }
  if (bytes_held == 0) {
    return run_outcome::nothing_to_convert;
  }
  const converter convert = choose_direction(options);
  if (!start_direction(convert) || !convert_to_end(convert, whole_file)) {
    return run_outcome::failed;
  }
  return run_outcome::converted;
}

}  // namespace

run_outcome run_conversion(const command_options& options) {
  file_buffer = nullptr;
  bytes_held = 0;
  space_left = 0;
  input_stream = nullptr;
  output_stream = nullptr;
  input_ended = false;
  write_failure_reported = false;
  reset_output();

  run_outcome outcome = run_outcome::failed;
  const bool have_buffer = options.input_path != nullptr
                               ? load_named_input(options.input_path, &outcome)
                               : allocate_stream_buffer(options.output_path);
  if (have_buffer && open_output(options.output_path)) {
    outcome = convert_held_input(options);
    if (!finish_output(options.output_path)) {
      outcome = run_outcome::failed;
    }
  }

  std::free(file_buffer);
  file_buffer = nullptr;
  if (options.input_path != nullptr && input_stream != nullptr) {
    std::fclose(input_stream);
  }
  return outcome;
}
