// iXML chunk search and UCS derivation. The iXML chunk is found by the WAV
// reader's own walk over the chunks (RIFF, RF64 and BW64 alike).
#include "scan/ucs_fields.h"

#include <cstdint>

#include "audio_core/probe.h"
#include "base/unicode.h"
#include "scan/folder_walk.h"

namespace orvane::infra::scan {
namespace {

// Covers the Unicode white space characters, including the no-break space U+00A0 and the
// ideographic space U+3000. The zero-width space U+200B is not one of them, so it is not trimmed.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` (valid UTF-8 assumed, else one byte).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { len = 1; return b; }
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A stray continuation byte or a sequence cut off by the end counts as one byte of U+FFFD. That
  // is not a space, so trimming stops there.
  if (i + n > s.size() || n == 1) { len = 1; return 0xFFFD; }
  // The mask keeps the payload bits of the lead byte. For E3 80 80, n is 3 and the mask 0x0F,
  // leaving 3; two shifts by 6 then give U+3000.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return c;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement is not itself replaced. The searched
    // text must not be empty, or the loop would not end.
    pos += to.size();
  }
}

// The catalogue is asked with trimmed, lowercase text, and a blank candidate does not reach it.
std::optional<UcsCategory> lookup(const UcsCatalogue& catalogue, std::string_view candidate) {
  std::string_view trimmed = trim_unicode(candidate);
  if (trimmed.empty()) return std::nullopt;
  return catalogue.find(to_lower(trimmed));
}

std::string joined(const UcsCategory& c) { return c.category + " - " + c.subcategory; }

}  // namespace

// Returns a view into the argument, cut only between whole characters. Text made of spaces alone
// gives an empty view.
std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, start, len))) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over continuation bytes to the lead byte, so the last character is decoded whole.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// The names are tried in order and the first with non-blank text wins. This is a plain,
// case-sensitive text search: a tag with attributes does not match, and only the first opening tag
// of each name is looked at. A missing closing tag or blank content moves on to the next name.
std::optional<std::string> xml_tag_text(std::string_view document,
                                        const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto at = document.find(open);
    if (at == std::string_view::npos) continue;
    const auto body = at + open.size();
    const auto end = document.find(close, body);
    if (end == std::string_view::npos) continue;
    std::string_view inner = trim_unicode(document.substr(body, end - body));
    if (inner.empty()) continue;
    std::string text(inner);
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");
    // Must come last: "&amp;lt;" stands for the text "&lt;", and replacing the ampersand first
    // would turn it into "<".
    replace_all(text, "&amp;", "&");
    return text;
  }
  return std::nullopt;
}

IxmlUcsFields read_ixml_ucs(const std::filesystem::path& path) {
  auto body = audio_core::read_wav_chunk(path, "iXML", kMaxIxmlBytes);
  // A failed read and an absent chunk both give empty fields, so the caller falls back to its
  // other sources.
  if (!body || !*body) return {};
  const std::string doc =
      lossy_utf8(std::string_view(reinterpret_cast<const char*>((*body)->data()), (*body)->size()));
  IxmlUcsFields f;
  f.category = xml_tag_text(doc, {"category", "CATEGORY"});
  f.subcategory = xml_tag_text(doc, {"subCategory", "SUBCATEGORY"});
  f.cat_id = xml_tag_text(doc, {"catId", "CATID"});
  f.description = xml_tag_text(doc, {"DESCRIPTION", "Description", "description"});
  return f;
}

// The category comes from the first source that has one: the iXML category and subcategory, then
// the iXML id looked up in the catalogue, then the file name. With no hit, ucs stays unset.
UcsFields derive_ucs_fields(const std::filesystem::path& path, std::string_view relative_path,
                            const std::optional<UcsSourceInfo>& info,
                            const UcsCatalogue& catalogue) {
  IxmlUcsFields ixml;
  // Other formats skip this read, and so does a file without info.
  if (info && equals_ignore_ascii_case(info->format_type, "wav")) ixml = read_ixml_ucs(path);

  const auto slash = relative_path.rfind('/');
  const std::string_view file_name =
      slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);

  UcsFields out;
  if (ixml.category && ixml.subcategory) {
    out.ucs = *ixml.category + " - " + *ixml.subcategory;
  } else if (ixml.category) {
    out.ucs = *ixml.category;
  } else if (ixml.subcategory) {
    out.ucs = *ixml.subcategory;
  } else if (auto hit = ixml.cat_id ? lookup(catalogue, *ixml.cat_id) : std::nullopt) {
    out.ucs = joined(*hit);
  } else {
    const auto dot = file_name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
    // "DOORWood_Slam.wav" gives the candidate "DOORWood". Without an underscore find returns npos
    // and the whole stem is tried.
    const std::string_view by_underscore = stem.substr(0, stem.find('_'));
    auto found = lookup(catalogue, by_underscore);
    // For "DOORWood - Slam_01" the underscore cut gives "DOORWood - Slam"; if that is unknown,
    // this cut tries "DOORWood".
    if (!found) found = lookup(catalogue, stem.substr(0, stem.find(" - ")));
    if (found) out.ucs = joined(*found);
  }

  std::vector<std::string> kept;
  // Keeps non-blank texts in order of arrival and drops one that equals an earlier text apart from
  // ASCII case; the first spelling stays.
  auto consider = [&](const std::optional<std::string>& candidate) {
    if (!candidate) return;
    std::string_view t = trim_unicode(*candidate);
    if (t.empty()) return;
    for (const auto& k : kept) {
      if (equals_ignore_ascii_case(k, t)) return;
    }
    kept.emplace_back(t);
  };
  consider(ixml.description);
  if (info) {
    consider(info->meta_description);
    consider(info->meta_comment);
  }
  if (!kept.empty()) {
    // "Rain", "rain " and "Roof" become "Rain Roof".
    std::string joined_text = kept[0];
    for (std::size_t i = 1; i < kept.size(); ++i) joined_text += " " + kept[i];
    out.description = std::move(joined_text);
  }
  return out;
}

}  // namespace orvane::infra::scan
