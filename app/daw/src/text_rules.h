/*
 * Provides a hash for comparing file contents and a trim that knows Unicode spaces, both
 * header-only and without shared state.
 */
#pragma once
// Text rules the DAW link uses in several places.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvane::daw {

// The 64-bit FNV-1a hash as 16 lower-case hex digits.
inline std::string fnv1a64_hex(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  // Read as unsigned, since a signed byte above 127 would be sign-extended and change the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    // Unsigned overflow wraps modulo 2^64, which the algorithm relies on.
    h *= 1099511628211ULL;
  }
  // Sixteen digits and the terminating zero.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// Unicode White_Space removed at both ends.
inline std::string trim_white_space(std::string s) {
  static const char* const kSpaces[] = {"\xE3\x80\x80", "\xC2\xA0", "\xC2\x85", "\xE1\x9A\x80", "\xE2\x80\x80",
                                        "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
                                        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", " ",
                                        "\t", "\n", "\v", "\f", "\r"};
  // Repeats until a full pass removes nothing, because different spaces may be mixed in an order
  // the table does not follow.
  for (bool changed = true; changed;) {
    changed = false;
    for (const char* sp : kSpaces) {
      const std::string_view w(sp);
      if (s.size() >= w.size() && s.compare(0, w.size(), w) == 0) {
        s.erase(0, w.size());
        changed = true;
      }
      if (s.size() >= w.size() && s.compare(s.size() - w.size(), w.size(), w) == 0) {
        s.erase(s.size() - w.size());
        changed = true;
      }
    }
  }
  return s;
}

}  // namespace orvane::daw
