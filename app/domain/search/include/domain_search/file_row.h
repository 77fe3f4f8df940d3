#pragma once
// One catalogue row of a library file as the result lists carry it, and its
// JSON form (the result row of search, re-sort and list replies).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain_search/json_reader.h"

namespace orvane::domain::search {

struct FileRow {
  std::int32_t library_id = 0;
  std::string uuid;
  std::string display_name;
  std::string root;  // current root of the library; empty when none is stored
  std::uint32_t id = 0;
  std::string relative_path;  // '/'-separated below the root
  std::string file_name;
  std::string extension;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::string> format_type;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bit_rate;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> loop_start_sample;
  std::optional<std::int64_t> loop_end_sample;
  std::optional<std::int64_t> analyzed_at;
  std::optional<std::string> encoding;
  std::uint8_t rating = 0;
};

// "float" or "ieee_float" after trimming white space and ASCII lower-casing.
bool is_float_encoding(const std::optional<std::string>& encoding);

// The root joined with each '/'-separated part of the relative path, found on
// disk as locate_library_file does when the path is not ASCII (a name stored in
// NFC may be decomposed on disk). A backslash is an ordinary name character on
// Linux and is kept.
std::string library_file_path(std::string_view root, std::string_view relative_path);

// The result row, keys in the fixed order, `ordinal` 0.
OrderedJson serialize_file_row(const FileRow& row);

// The same row written as JSON text with the given ordinal (fast path of replies
// with thousands of rows; identical output).
void append_file_row(std::string& out, const FileRow& row, std::uint32_t ordinal);

// The JSON key of one sound: {"libraryId", "fileId"} in that order.
OrderedJson serialize_file_key(std::uint32_t library_id, std::uint64_t file_id);

}  // namespace orvane::domain::search
