/*
 * Turns lists of file paths into clipboard text and back, and compares two such lists regardless
 * of order. Going out, each path becomes a file URI and feeds three text forms at once; coming in,
 * a URI list is split into lines, filtered to local files and percent-decoded. A lock-guarded slot
 * holds the last stored list until it is taken once. The headless reader and writer do no work and
 * report an error.
 */
#include "domain_search/clipboard_files.h"

#include <algorithm>

namespace orvane::domain::search {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" decodes to "A", while "%4" and "%zz" are kept as
    // written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>, std::string> HeadlessClipboardReader::read_file_list() {
  return unexpected(std::string("クリップボードを開けません: no display (headless)"));
}

Result<void, std::string> HeadlessClipboardWriter::put_file_list(const std::vector<std::string>&) {
  return unexpected(std::string("クリップボードを開けません: no display (headless)"));
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // The slash stays plain so that the path keeps its structure; bytes outside this set are
    // escaped one by one, so U+00E9 in UTF-8 becomes %C3%A9.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

ClipboardFileOffer clipboard_file_offer(const std::vector<std::string>& paths) {
  ClipboardFileOffer offer;
  offer.gnome_copied_files = "copy";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string uri = file_uri(paths[i]);
    offer.uri_list += uri + "\r\n";
    offer.gnome_copied_files += "\n" + uri;
    if (i > 0) offer.plain_text += '\n';
    offer.plain_text += paths[i];
  }
  return offer;
}

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file://";
    if (line.substr(0, kScheme.size()) != kScheme) continue;
    std::string_view rest = line.substr(kScheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    out.push_back(percent_decode(rest.substr(slash)));
  }
  return out;
}

void LastAppCopiedFiles::store(std::vector<std::string> paths) {
  *paths_.lock_ignoring_poison() = std::move(paths);
}

std::optional<std::vector<std::string>> LastAppCopiedFiles::take() {
  auto guard = paths_.lock_ignoring_poison();
  std::optional<std::vector<std::string>> out = std::move(*guard);
  // Moving from an optional leaves it engaged with a moved-from list; without the reset, a second
  // take would return that instead of nullopt.
  guard->reset();
  return out;
}

bool is_same_file_list(const std::vector<std::string>& clipboard,
                       const std::vector<std::string>& copied) {
  // Order is ignored but repeats count: [a, a, b] and [a, b, b] differ. Sorting pointers avoids
  // copying the strings, and equal sizes are what lets std::equal take b without an end.
  if (clipboard.size() != copied.size()) return false;
  std::vector<const std::string*> a;
  std::vector<const std::string*> b;
  for (const auto& s : clipboard) a.push_back(&s);
  for (const auto& s : copied) b.push_back(&s);
  auto by_bytes = [](const std::string* x, const std::string* y) { return *x < *y; };
  std::sort(a.begin(), a.end(), by_bytes);
  std::sort(b.begin(), b.end(), by_bytes);
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](const std::string* x, const std::string* y) { return *x == *y; });
}

}  // namespace orvane::domain::search
