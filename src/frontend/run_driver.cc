#include "frontend/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/build_switches.h"
#include "conversion/conversion_state.h"
#include "conversion/output_block.h"
#include "conversion/sysex_message.h"
#include "conversion/sysex_to_text.h"
#include "conversion/text_to_sysex.h"
#include "conversion/warning_position.h"
#include "frontend/output_writer.h"
#include "frontend/platform.h"
#include "frontend/utf16_text.h"

namespace {

// The largest input that the 32-bit buffer counters can describe.
constexpr std::int64_t MAX_INPUT_SIZE = 0xFFFFFFFF;

// A named input that ended before the size it had when it was opened (cut
// while it was read): no errno tells that.
constexpr int INPUT_CUT_SHORT = -1;

// A step that has done its part lets the run go on; any other outcome ends it.
constexpr run_outcome GO_ON = run_outcome::converted;

// The two ways a run can convert.
enum class direction {
  dump_to_text,
  text_to_dump,
};

// What a run holds beside the converters' buffer and template, from its
// start to its end.
struct run {
  const command_options& options;
  const run_settings& settings;
  std::FILE* input = nullptr;   // the named input file or standard input
  std::FILE* output = nullptr;  // the named output file or standard output
  bool input_ended = false;     // standard input has delivered its last byte, or failed
  // The size of the regular file on standard input when the run took it, to
  // tell a file cut while it is read from one read to its end; -1 for a
  // pipe, a terminal or a device.
  std::int64_t input_size = -1;
  // The errno of a read of the input that failed, INPUT_CUT_SHORT when a
  // file ended before its size (cut while it was read), or 0. Either ends the input early and
  // fails the run once what was read before is converted.
  int read_error = 0;
  // Set when the output is written beside its name, to take that name only
  // after a run that converted to the end.
  bool replacing = false;
  replacement_file replacement = {};
};

converter converter_for(direction way) {
  return way == direction::dump_to_text ? sysex_to_text : text_to_sysex;
}

// Input is read and output written in large blocks of the run's own; a stream
// buffer in between would only split every block into two system calls.
void unbuffer(std::FILE* stream) {
  std::setvbuf(stream, nullptr, _IONBF, 0);
}

// Printed after the output of everything converted before the unfinished item.
void print_incomplete_notice() {
  warn(
      "For some reason, the input file couldn't be handled completely, a reason for\n"
      "this could be a truncated input file, for SysEx files this is a sign for a\n"
      "corrupt file transmission, for a text file, this could just be a missing\n"
      "missing newline at the last line\n");
}

// True when the regular file on standard input has ended before the size it
// had when the run took it, and that size has changed meanwhile: another
// program cut it while it was read. (A file that delivers less than its size
// says, as Linux's /sys files do, keeps its size.)
bool input_became_shorter(const run& current) {
  if (current.input_size < 0) {
    return false;
  }
  const std::int64_t ended_at = read_offset(current.input);
  return ended_at >= 0 && ended_at < current.input_size &&
         regular_file_size(current.input) != current.input_size;
}

// Reads standard input into the space behind the held bytes until the buffer
// is full or a read delivers nothing. A read that fails ends the input as
// its end would, and is kept to be told once the bytes before it are
// converted; so is the end of a file cut while it is read.
void fill_buffer(run& current) {
  while (!current.input_ended && space_left > 0) {
    errno = 0;
    const std::size_t count = std::fread(file_buffer + bytes_held, 1, space_left, current.input);
    const int error = errno;
    bytes_held += static_cast<std::uint32_t>(count);
    space_left -= static_cast<std::uint32_t>(count);
    if (std::ferror(current.input)) {
      current.read_error = error != 0 ? error : EIO;
      current.input_ended = true;
    } else if (count == 0 || std::feof(current.input)) {
      current.input_ended = true;
      if (input_became_shorter(current)) {
        current.read_error = INPUT_CUT_SHORT;
      }
    }
  }
}

// The text of a failed read, for "Cannot read input file: ...".
const char* read_error_text(int error) {
  return error == INPUT_CUT_SHORT ? "it became shorter while it was read" : std::strerror(error);
}

// Standard output that is the named input itself (`-i f > f`): the shell
// opened it before the run, and `>` emptied it then. Refused, as cat refuses
// it: appending would add the run's output to its own input.
run_outcome refuse_input_as_standard_output(const run& current, std::int64_t size) {
  if (current.options.output_path != nullptr || !same_open_file(stdout, current.input)) {
    return GO_ON;
  }
  if (size == 0) {
    std::fputs(
        "Cannot write output: it is the input file, which the shell emptied before the run "
        "started\n",
        stderr);
  } else {
    std::fputs("Cannot write output: it is the input file\n", stderr);
  }
  return run_outcome::failed;
}

// A FIFO named by both -i and -o: what the run reads from it is gone, so it
// has nothing to keep in place after a failure, and writing it would feed
// the run's output to whoever reads it next. Refused before a byte is read.
run_outcome refuse_fifo_in_place(const run& current) {
  if (current.options.output_path == nullptr ||
      !is_same_fifo(current.input, current.options.output_path)) {
    return GO_ON;
  }
  std::fputs("Cannot open output file: the input is a pipe, which cannot be converted in place\n",
             stderr);
  return run_outcome::failed;
}

// The next size of a buffer that grows as it fills: doubled, up to the
// largest input.
std::uint32_t grown_size(std::uint32_t size) {
  if (size == 0) {
    return STREAM_BUFFER_SIZE;
  }
  return size > MAX_INPUT_SIZE / 2 ? static_cast<std::uint32_t>(MAX_INPUT_SIZE) : size * 2;
}

// Reads a named input of no size (a pipe, a terminal, a file of /proc) to its
// end, in a buffer that grows as it fills, up to the largest input that the
// counters describe. Its end leaves room behind the held bytes for the line
// end of an editor's text.
run_outcome read_to_end(run& current) {
  std::uint32_t capacity = 0;
  for (;;) {
    if (space_left == 0) {
      // A new buffer and a copy rather than realloc, which the page's build
      // would have to carry for this alone.
      const std::uint32_t grown = grown_size(capacity);
      auto* larger = grown > capacity ? static_cast<std::uint8_t*>(std::malloc(grown)) : nullptr;
      if (larger == nullptr) {
        std::fputs("Cannot allocate file buffer\n", stderr);
        return run_outcome::failed;
      }
      if (bytes_held > 0) {
        std::memcpy(larger, file_buffer, bytes_held);
      }
      std::free(file_buffer);
      file_buffer = larger;
      space_left = grown - capacity;
      capacity = grown;
    }
    errno = 0;
    const std::size_t count = std::fread(file_buffer + bytes_held, 1, space_left, current.input);
    const int error = errno;
    bytes_held += static_cast<std::uint32_t>(count);
    space_left -= static_cast<std::uint32_t>(count);
    if (std::ferror(current.input)) {
      current.read_error = error != 0 ? error : EIO;
      return GO_ON;
    }
    if (space_left > 0) {
      return GO_ON;  // fread delivers less than asked for only at the end
    }
  }
}

// Reads a named input of known size whole into a buffer of that size.
run_outcome read_whole(run& current, std::int64_t size) {
  // An editor's text may need one byte more, for the line end of its last line.
  const std::int64_t buffer_size = size + (current.settings.editor_text ? 1 : 0);
  if (buffer_size <= MAX_INPUT_SIZE) {
    file_buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(buffer_size)));
  }
  if (file_buffer == nullptr) {
    std::fputs("Cannot allocate file buffer\n", stderr);
    return run_outcome::failed;
  }
  errno = 0;
  bytes_held = static_cast<std::uint32_t>(
      read_whole_file(current.input, file_buffer, static_cast<std::size_t>(size)));
  const int error = errno;
  space_left = static_cast<std::uint32_t>(buffer_size) - bytes_held;
  // A file may deliver less than its size says (as Linux's /sys files do);
  // one whose size has changed meanwhile was cut while it was read.
  if (std::ferror(current.input)) {
    current.read_error = error != 0 ? error : EIO;
  } else if (bytes_held < size && file_size(current.input) != size) {
    current.read_error = INPUT_CUT_SHORT;
  }
  if (bytes_held == 0 && current.read_error == 0) {
    std::fputs("Problem reading input file - nothing to do\n", stderr);
    return run_outcome::failed;
  }
  return GO_ON;
}

// Opens the named input and reads it whole: a file of known size into a
// buffer of that size, anything else (a pipe, a device, a file of /proc,
// whose size is 0) to its end, as standard input is read.
run_outcome load_named_input(run& current) {
  current.input = open_input_file(current.options.input_path);
  if (current.input == nullptr) {
    std::perror("Cannot open input file");
    return run_outcome::failed;
  }
  unbuffer(current.input);
  const std::int64_t size = file_size(current.input);
  if (const run_outcome refused = refuse_input_as_standard_output(current, size);
      refused != GO_ON) {
    return refused;
  }
  if (const run_outcome refused = refuse_fifo_in_place(current); refused != GO_ON) {
    return refused;
  }
  const run_outcome read = size > 0 ? read_whole(current, size) : read_to_end(current);
  if (read != GO_ON) {
    return read;
  }
  if (bytes_held == 0) {
    if (current.read_error != 0) {
      std::fprintf(stderr, "Cannot read input file: %s\n", read_error_text(current.read_error));
      return run_outcome::failed;
    }
    std::fputs("Input file is empty - nothing to do\n", stderr);
    return run_outcome::nothing_to_convert;
  }
  return GO_ON;
}

// Opening an output that is the file standard input reads would empty it
// before it is read, and appending to it would read the run's own output:
// refused, with the file left as it is.
run_outcome refuse_own_input_as_output(const char* output_path) {
  if (output_path != nullptr && is_same_file(stdin, output_path)) {
    std::fputs("Cannot open output file: it is the file that standard input reads\n", stderr);
    return run_outcome::failed;
  }
  if (output_path == nullptr && same_open_file(stdout, stdin)) {
    std::fputs("Cannot write output: it is the file that standard input reads\n", stderr);
    return run_outcome::failed;
  }
  return GO_ON;
}

// Takes standard input, to be read in portions into a buffer of its own.
run_outcome take_standard_input(run& current) {
  if (const run_outcome refused = refuse_own_input_as_output(current.options.output_path);
      refused != GO_ON) {
    return refused;
  }
  current.input = stdin;
  use_binary_mode(stdin);
  unbuffer(stdin);
  current.input_size = regular_file_size(stdin);
  tell_how_typed_text_ends();
  file_buffer = static_cast<std::uint8_t*>(std::malloc(STREAM_BUFFER_SIZE));
  if (file_buffer == nullptr) {
    std::fputs("Cannot allocate file buffer\n", stderr);
    return run_outcome::failed;
  }
  space_left = STREAM_BUFFER_SIZE;
  return GO_ON;
}

// A new file beside the output that cannot be made for want of rights is the
// folder's fault, not the file's: a read-only file is replaced all the same.
// The folder is named as the command line names it.
void report_unopened_output(const run& current) {
  const int error = errno;
  if (!current.replacing || (error != EACCES && error != EPERM && error != EROFS)) {
    std::perror("Cannot open output file");
    return;
  }
  const char* path = current.options.output_path;
  const int folder_length = static_cast<int>(folder_part_length(path));
  if (folder_length == 0) {
    std::fprintf(stderr, "Cannot open output file: no file can be made in the current folder: %s\n",
                 std::strerror(error));
  } else {
    std::fprintf(stderr, "Cannot open output file: no file can be made in the folder %.*s: %s\n",
                 folder_length, path, std::strerror(error));
  }
}

// An output that is the named input itself (converted in place) is written
// beside it, so that a run that fails leaves the input as it was.
run_outcome open_output(run& current) {
  const char* path = current.options.output_path;
  if (path == nullptr) {
    current.output = stdout;
    use_binary_mode(stdout);
  } else {
    current.replacing =
        current.settings.new_output_only ||
        (current.options.input_path != nullptr && is_same_file(current.input, path));
    if (current.replacing) {
      current.output =
          open_replacement(path, &current.replacement) ? current.replacement.stream : nullptr;
    } else {
      current.output = open_output_file(path);
    }
    if (current.output == nullptr) {
      report_unopened_output(current);
      current.replacing = false;
      return run_outcome::failed;
    }
  }
  unbuffer(current.output);
  return GO_ON;
}

// Gives a complete replacement its name, or removes it after a failed run.
// The input is closed first: Windows replaces no file that is open.
run_outcome settle_replacement(run& current, run_outcome outcome) {
  if (current.input != nullptr) {
    std::fclose(current.input);
    current.input = nullptr;
  }
  if (outcome == run_outcome::converted &&
      !put_replacement_in_place(current.replacement, !current.settings.new_output_only)) {
    std::perror("Cannot write output");
    outcome = run_outcome::failed;
  }
  if (outcome != run_outcome::converted) {
    remove_replacement(current.replacement);
  }
  return outcome;
}

// Ends the output through one checked close: everything written, the stream
// flushed and, when the run opened it, closed. A failure anywhere in the
// run's writing is reported here, once.
run_outcome finish_output(run& current) {
  int error = finish_writing();
  if (error == 0 && (std::fflush(current.output) != 0 || std::ferror(current.output))) {
    error = errno != 0 ? errno : EIO;
  }
  if (current.options.output_path != nullptr && std::fclose(current.output) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  current.output = nullptr;
  if (error != 0) {
    errno = error;
    std::perror("Cannot write output");
    return run_outcome::failed;
  }
  return GO_ON;
}

// The direction from the options or, when neither is forced, from the first
// held byte.
direction choose_direction(const command_options& options) {
  if (options.force_sysex) {
    return direction::text_to_dump;
  }
  if (options.force_text) {
    return direction::dump_to_text;
  }
  if (file_buffer[0] == SYSEX_START) {
    std::fputs("First byte is SysEx start - using SysEx to text conversion.\n", stderr);
    return direction::dump_to_text;
  }
  std::fputs("First byte is no SysEx start - using text to SysEx conversion.\n", stderr);
  return direction::text_to_dump;
}

// Checks that the held input suits the direction, before any output is
// opened: a refused input leaves an existing output as it was.
run_outcome check_direction(direction way) {
  if (way == direction::text_to_dump) {
    if (file_buffer[0] >= 0x80) {
      std::fputs("First char of file is invalid, cannot convert to SysEx. Terminating.\n", stderr);
      return run_outcome::failed;
    }
    return GO_ON;
  }
  // Fewer than six bytes cannot carry the IDs that the template takes over.
  if (bytes_held <= MODEL_ID_BYTE ||
      std::memcmp(file_buffer, sysex_template, SYSEX_DUMP_MARK_SIZE) != 0) {
    std::fputs("This is no Behringer SysEx dump. Terminating.\n", stderr);
    return run_outcome::failed;
  }
  return GO_ON;
}

// Starts the converter of the direction; for text output takes the IDs of
// the first message and writes the generated-by line.
void start_direction(direction way) {
  if (way == direction::text_to_dump) {
    start_text_to_sysex();
    return;
  }
  sysex_template[DEVICE_ID_BYTE] = file_buffer[DEVICE_ID_BYTE];
  sysex_template[MODEL_ID_BYTE] = file_buffer[MODEL_ID_BYTE];
  char line[128];
  const int size = std::snprintf(
      line, sizeof line, "# Generated by Dumpline. Input was DeviceID %d, ModelID %d%.*s%.*s",
      sysex_template[DEVICE_ID_BYTE], sysex_template[MODEL_ID_BYTE],
      static_cast<int>(line_end.size()), line_end.data(), static_cast<int>(line_end.size()),
      line_end.data());
  put_output(reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(size));
}

// Calls the converter until the input is used up, it cannot go on or a write
// to the output has failed; every message here follows the output before it.
run_outcome convert_to_end(run& current, direction way) {
  const converter convert = converter_for(way);
  const bool whole_file = current.options.input_path != nullptr;
  const std::uint32_t loaded = bytes_held;
  while (bytes_held > 0) {
    convert(current.input, current.output, &bytes_held, &space_left);
    if (write_error() != 0) {
      return run_outcome::failed;  // reported when the output is finished
    }
    if (whole_file || current.input_ended) {
      break;
    }
    if (space_left == 0) {
      // A full buffer from which nothing could be converted never gets further.
      warn("Message or line longer than %lu bytes on standard input - stopping.\n",
           static_cast<unsigned long>(STREAM_BUFFER_SIZE));
      break;
    }
    fill_buffer(current);
  }
  if (current.read_error != 0) {
    warn("Cannot read input file: %s\n", read_error_text(current.read_error));
  }
  if (bytes_held > 0 || current.read_error != 0) {
    if (whole_file && bytes_held > 0) {
      note_warning_offset(loaded - bytes_held);
    }
    print_incomplete_notice();
    return run_outcome::failed;
  }
  return run_outcome::converted;
}

// Drops the first `count` held bytes.
void drop_held_bytes(std::uint32_t count) {
  bytes_held -= count;
  space_left += count;
  std::memmove(file_buffer, file_buffer + count, bytes_held);
}

// A UTF-16 text after its byte-order mark (the low byte first when
// `low_first`), narrowed in place to the ASCII letters it holds; false when
// it holds any other character, which a dump cannot carry.
bool narrow_utf16(bool low_first) {
  if (bytes_held % 2 != 0) {
    return false;
  }
  const std::uint32_t letters = bytes_held / 2;
  for (std::uint32_t i = 0; i < letters; ++i) {
    const std::uint8_t low = file_buffer[2 * i + (low_first ? 0 : 1)];
    const std::uint8_t high = file_buffer[2 * i + (low_first ? 1 : 0)];
    if (high != 0 || low >= 0x80) {
      return false;
    }
    file_buffer[i] = low;
  }
  space_left += bytes_held - letters;
  bytes_held = letters;
  return true;
}

// An editor's text as the converter reads text: without the byte-order mark
// that some editors write first, narrowed from UTF-16 (Notepad's "Unicode"),
// and with a line end after its last line, unless its reading failed (that
// line may be cut). A named input's buffer holds one byte more for that line
// end. A text that is nothing but the mark leaves nothing to convert; UTF-16
// without its mark is refused, since its NUL bytes would become the dump.
run_outcome take_as_editor_text(const run& current) {
  static constexpr std::uint8_t UTF8_MARK[] = {0xEF, 0xBB, 0xBF};
  const bool utf16 = bytes_held >= 2 && ((file_buffer[0] == 0xFF && file_buffer[1] == 0xFE) ||
                                         (file_buffer[0] == 0xFE && file_buffer[1] == 0xFF));
  if (utf16) {
    const bool low_first = file_buffer[0] == 0xFF;
    drop_held_bytes(2);
    if (!narrow_utf16(low_first)) {
      std::fputs(
          "This UTF-16 text holds a character beyond ASCII, which a dump cannot carry: save it "
          "as UTF-8. Terminating.\n",
          stderr);
      return run_outcome::failed;
    }
  } else if (bytes_held >= sizeof UTF8_MARK &&
             std::memcmp(file_buffer, UTF8_MARK, sizeof UTF8_MARK) == 0) {
    drop_held_bytes(sizeof UTF8_MARK);
  } else if (looks_like_unmarked_utf16(file_buffer, bytes_held)) {
    std::fputs(
        "This text is UTF-16 without a byte-order mark, whose NUL bytes would go into the dump: "
        "save it as UTF-8. Terminating.\n",
        stderr);
    return run_outcome::failed;
  }
  if (bytes_held == 0) {
    return run_outcome::nothing_to_convert;
  }
  if (current.read_error == 0 && file_buffer[bytes_held - 1] != '\n' &&
      file_buffer[bytes_held - 1] != '\r' && space_left > 0) {
    file_buffer[bytes_held++] = '\n';
    --space_left;
  }
  return GO_ON;
}

// Takes the first input (standard input's first portion) and checks that it
// can be converted, before the output is opened.
run_outcome accept_input(run& current, direction* way) {
  setup_template(current.options.device_id, current.options.model_id);
  if (current.options.input_path == nullptr) {
    fill_buffer(current);
  }
  if (bytes_held == 0) {
    if (current.read_error != 0) {
      std::fprintf(stderr, "Cannot read input file: %s\n", read_error_text(current.read_error));
      return run_outcome::failed;
    }
    return run_outcome::nothing_to_convert;
  }
  *way = choose_direction(current.options);
  if (*way == direction::text_to_dump && current.settings.editor_text) {
    if (const run_outcome taken = take_as_editor_text(current); taken != GO_ON) {
      return taken;
    }
  }
  return check_direction(*way);
}

// Everything between an opened output and its close.
run_outcome convert_input(run& current, direction way) {
  start_direction(way);
  const run_outcome converted = convert_to_end(current, way);
  if (converted == run_outcome::converted &&
      current.settings.nothing_written_is_nothing_to_convert && output_size() == 0) {
    return run_outcome::nothing_to_convert;
  }
  return converted;
}

}  // namespace

run_outcome run_conversion(const command_options& options, const run_settings& settings) {
  run current{.options = options, .settings = settings};
  file_buffer = nullptr;
  bytes_held = 0;
  space_left = 0;

  run_outcome outcome =
      options.input_path != nullptr ? load_named_input(current) : take_standard_input(current);
  direction way = direction::text_to_dump;
  if (outcome == GO_ON) {
    outcome = accept_input(current, &way);
  }
  if (outcome == GO_ON) {
    outcome = open_output(current);
  }
  if (outcome == GO_ON) {
    start_writing(current.output);
    outcome = convert_input(current, way);
    if (finish_output(current) != GO_ON) {
      outcome = run_outcome::failed;
    }
  }
  if (current.replacing) {
    outcome = settle_replacement(current, outcome);
  }

  std::free(file_buffer);
  file_buffer = nullptr;
  if (options.input_path != nullptr && current.input != nullptr) {
    std::fclose(current.input);
  }
  return outcome;
}
