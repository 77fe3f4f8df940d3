#pragma once
// One needle looked for in many texts, as candidate checking does: the
// needle's first and last bytes are compared sixteen positions at a time
// (thirty-two where the processor has AVX2, chosen when the program runs),
// and the bytes between only where both agree. A plain find stops at every byte
// equal to the needle's first, which in catalogue text (a term starting with
// "r", "s" or "e") is every few bytes, and compares from there through a call.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::search_index {

class NeedleFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  NeedleFinder() = default;
  explicit NeedleFinder(std::string_view needle) : needle_(needle) {}

  std::string_view needle() const { return needle_; }
  // The first place at or after `from` where the needle starts, or npos; the
  // same answer as std::string_view::find.
  std::size_t find(std::string_view text, std::size_t from = 0) const;
  bool in(std::string_view text) const { return find(text) != npos; }
  // The same answer taking sixteen places a step whatever the processor
  // offers: tests hold the narrow way to it on a processor with AVX2 too.
  std::size_t find_in_sixteens_for_tests(std::string_view text, std::size_t from = 0) const;

 private:
  std::size_t find_stepping(std::string_view text, std::size_t from, bool wide) const;

  std::string needle_;
};

}  // namespace orvane::search_index
