// A file dropped on the drop program, converted into its other form beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a dropped file is taken for, by its extension.
enum class dropped_kind {
  dump,   // .syx: converted to text
  text,   // .txt: converted to a dump
  other,  // left alone
};

// The kind of the file at `path`, from its extension in any case.
dropped_kind kind_of(const std::string& path);

// `path` with the extension of the other form: .txt for a dump, .syx for a text.
std::string converted_path(const std::string& path, dropped_kind kind);

// The last part of `path`, as the user knows the file.
std::string file_name(const std::string& path);

// Where the IDs of a dropped text's dump come from.
enum class ids_source {
  empty,           // the text holds nothing (beside a byte-order mark): no dump to give IDs
  unmarked_utf16,  // UTF-16 without its byte-order mark, which the conversion refuses
  defaults,        // no generated-by line: 127 and 127
  first_line,      // the text's generated-by line
  out_of_range,    // a generated-by line with an ID above 255: nothing is converted
};

// The IDs that a dropped text's dump is to carry, and where they come from;
// a number of more than nine digits counts as 999999999, and its digits are
// kept as written, to be quoted.
struct text_ids {
  ids_source source;
  unsigned long device;
  unsigned long model;
  std::string device_digits;
  std::string model_digits;
};

// Reads the IDs of a generated-by line that is the first line of `text`
// (after a UTF-8 or UTF-16 byte-order mark) as the README's recipe and the
// merge driver read them: the digits after "DeviceID " and ", ModelID ",
// whatever follows them, on line 1 only.
text_ids generated_by_ids(const std::uint8_t* text, std::size_t size);

// Converts the file at `path` beside itself, with every message on standard
// error; true when the output was written.
bool convert_dropped_file(const char* path);
