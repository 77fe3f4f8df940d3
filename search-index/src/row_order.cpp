/*
 * Maps sort fields to comparison rules, to comparable numbers and to the stored sort lists. A
 * field first gets its rule; a Value field then compares rows by an unsigned key in which a
 * smaller number sorts first, while a text field is compared by its text. The two mappings between
 * fields and stored keys must agree with each other and with the numbering of SortKey, in which
 * each ascending key is even and its descending twin follows it. Nothing here keeps state, and row
 * numbers past the end of the store get defaults instead of being read.
 */
#include "row_order.h"

namespace orvane::search_index {

RuleKind rule_for(SortField f) {
  switch (f) {
    case SortField::Filename:
    case SortField::Title:
    case SortField::Artist:
    case SortField::Description:
    case SortField::Genre:
    case SortField::Ucs:
    case SortField::Library:
    case SortField::Folder:
      return RuleKind::Text;
    case SortField::Relevance:
      return RuleKind::RowOnly;
    // A field not listed above is compared by value_key, so a new text field has to be listed or
    // its rows would all tie at 0.
    default:
      return RuleKind::Value;
  }
}

int text_field_of(SortField f) {
  switch (f) {
    case SortField::Filename: return 0;
    case SortField::Title: return 1;
    case SortField::Artist: return 2;
    case SortField::Description: return 3;
    case SortField::Genre: return 4;
    case SortField::Ucs: return 5;
    // Library and Folder land here too although their rule is Text: their text is not one of the
    // six numbered fields.
    default: return -1;
  }
}

namespace {
// Ranks of the format sort labels AAC < AIFF < FLAC < M4A < MP3 < OGG < WAV < ZZZ.
std::uint64_t format_rank(std::uint8_t code) {
  // Indexed by the stored format code: code 4 has rank 0 and sorts first, code 0 has rank 6. Codes
  // from 7 up get rank 7, after the rest.
  static constexpr std::array<std::uint8_t, 7> kRankOfCode = {6, 1, 4, 2, 0, 5, 3};
  return code < kRankOfCode.size() ? kRankOfCode[code] : 7;
}
}  // namespace

std::uint64_t value_key(const ColumnStore& s, std::uint32_t r, SortField f) {
  const bool in = r < s.row_count;
  switch (f) {
    case SortField::ModifiedAt:
      // Flipping the top bit makes signed times compare rightly as unsigned: -1 becomes
      // 0x7FFF...FF and 0 becomes 0x8000...00, so times before the epoch stay below later ones.
      return static_cast<std::uint64_t>(in ? s.modified_at[r] : 0) ^ (std::uint64_t{1} << 63);
    case SortField::FileSize: return in ? static_cast<std::uint64_t>(s.size_bytes[r]) : 0;
    case SortField::Duration: return in ? s.duration_ms[r] : 0;
    case SortField::SampleRate: return in ? s.sample_rate[r] : 0;
    case SortField::BitRate: return in ? s.bit_rate[r] : 0;
    // Float breaks ties within one depth: 24-bit gives 48, 32-bit integer 64 and 32-bit float 65.
    case SortField::BitDepth: return in ? s.bit_depth[r] * 2u + (s.is_float[r] ? 1u : 0u) : 0;
    case SortField::Channels: return in ? s.channels[r] : 0;
    case SortField::Format: return format_rank(in ? s.format[r] : kUnknownFormat);
    // Rows with a loop come first in ascending order; a row out of range counts as having none.
    case SortField::HasLoop: return in && s.has_loop[r] ? 0 : 1;
    case SortField::Rating: return in ? s.rating[r] : 0;
    default: return 0;
  }
}

std::optional<SortKey> ascending_key(SortField f) {
  switch (f) {
    case SortField::Filename: return SortKey::FileNameAsc;
    case SortField::Title: return SortKey::TitleAsc;
    case SortField::Artist: return SortKey::ArtistAsc;
    case SortField::Duration: return SortKey::DurationAsc;
    case SortField::FileSize: return SortKey::FileSizeAsc;
    case SortField::ModifiedAt: return SortKey::ModifiedAtAsc;
    case SortField::SampleRate: return SortKey::SampleRateAsc;
    case SortField::Format: return SortKey::FormatAsc;
    case SortField::BitRate: return SortKey::BitRateAsc;
    case SortField::Channels: return SortKey::ChannelsAsc;
    case SortField::BitDepth: return SortKey::BitDepthAsc;
    case SortField::Library: return SortKey::LibraryAsc;
    case SortField::HasLoop: return SortKey::HasLoopAsc;
    case SortField::Description: return SortKey::DescriptionAsc;
    case SortField::Genre: return SortKey::GenreAsc;
    case SortField::Ucs: return SortKey::UcsAsc;
    case SortField::Folder: return SortKey::FolderPathAsc;
    case SortField::Relevance:
    case SortField::Rating: return std::nullopt;
  }
  return std::nullopt;
}

SortField field_of_key(SortKey key) {
  // Must follow SortKey's order, one entry for each ascending and descending pair: keys 6 and 7
  // both halve to 3, SampleRate. The key is not range-checked.
  static constexpr std::array<SortField, kSortKeyCount / 2> kFields = {
      SortField::ModifiedAt, SortField::FileSize,    SortField::Duration, SortField::SampleRate,
      SortField::BitDepth,   SortField::Channels,    SortField::Filename, SortField::Title,
      SortField::Artist,     SortField::Description, SortField::Genre,    SortField::Ucs,
      SortField::Format,     SortField::HasLoop,     SortField::Library,  SortField::BitRate,
      SortField::Folder};
  return kFields[static_cast<int>(key) / 2];
}

std::string_view library_name_of(const ColumnStore& s, const LibraryNames& names, std::uint32_t r) {
  if (r >= s.row_count) return {};
  // The view returned points into the string held by `names`, so it lasts no longer than that
  // entry.
  auto it = names.find(static_cast<std::uint32_t>(s.library_id[r]));
  return it == names.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace orvane::search_index
