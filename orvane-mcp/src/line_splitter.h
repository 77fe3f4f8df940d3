#pragma once
// Cuts a byte stream into lines, each with the line feed that ended it. Every
// byte is looked at once, however many reads a long line takes to arrive.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::bridge {

class LineSplitter {
 public:
  // Adds `bytes` and hands over each line they complete, in order. Stops at the
  // first line `line` refuses (answers false then).
  bool feed(std::string_view bytes, const std::function<bool(std::string)>& line);
  // The last line, which the stream ended without a line feed; empty when none.
  std::string take_rest();
  // Bytes searched for a line feed so far: tests see with it that each byte
  // is searched once, the search resuming where it stopped.
  std::size_t scanned_bytes_for_tests() const { return scanned_bytes_; }

 private:
  std::string pending_;
  std::size_t searched_ = 0;  // bytes of `pending_` known to hold no line feed
  std::size_t scanned_bytes_ = 0;
};

}  // namespace orvane::bridge
