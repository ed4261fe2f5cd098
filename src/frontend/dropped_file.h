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

// Reads the IDs of a generated-by line at the start of `text` (after a UTF-8
// byte-order mark); false, with the IDs untouched, when `text` has none.
bool generated_by_ids(const std::uint8_t* text, std::size_t size, std::uint8_t* device_id,
                      std::uint8_t* model_id);

// Converts the file at `path` beside itself, with every message on standard
// error; true when the output was written.
bool convert_dropped_file(const char* path);
