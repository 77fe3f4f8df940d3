#pragma once
// Small text helpers of the command line.
#include <string>
#include <string_view>
#include <vector>

#include "search_index/text.h"

namespace orvane::cli {

// Text split at line feeds; a carriage return before one is dropped, and a
// final line feed makes no empty last line.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The same as views of `text`, for input of megabytes.
inline std::vector<std::string_view> split_line_views(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Without Unicode white space at both ends.
inline std::string trim_white(std::string_view s) { return search_index::trim_unicode_space(s); }

// trim_white as a view of `s` where nothing is trimmed (the common case),
// else of `room`, which then holds the trimmed text.
inline std::string_view trim_white_view(std::string_view s, std::string& room) {
  auto plain = [](char c) { return c > 0x20 && c < 0x7F; };
  if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
  room = trim_white(s);
  return room;
}

// Backslash, tab, line feed and carriage return written as \\, \t, \n, \r,
// so that the text stays on one line of one field; onto the end of `out`, a
// run of plain bytes at a time.
inline void append_escaped_controls(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
    out.append(text.data() + run, i - run);
    out += '\\';
    out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace orvane::cli
