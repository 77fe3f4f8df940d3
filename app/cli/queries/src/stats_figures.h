#pragma once
// The figures that get stats and search sounds --summary count: one small
// record a matched sound, each value held as the number of the text it counts
// under. The technical columns and the tags are read from the search index
// while the evaluation still holds it; the rating and the UCS value from each
// library's catalogue afterwards, which also leaves out a sound the catalogue
// no longer holds (the index learns of a deletion only at its next rebuild).
// Counting them costs a few additions a sound, never a record of texts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/sound_stats.h"
#include "search_index/row_set.h"
#include "search_index/state.h"

namespace orvane::cli::queries {

// The nine breakdowns of a stats object, in their written order.
enum Breakdown : std::size_t {
  kBitDepth,
  kChannels,
  kFormat,
  kLength,
  kLibrary,
  kRating,
  kSampleRate,
  kTags,
  kUcs,
  kBreakdownCount
};

// The texts one breakdown counts under, each once, numbered in order of first use.
class TextIds {
 public:
  std::uint32_t id(std::string_view text);
  const std::string& text(std::uint32_t id) const { return texts_[id]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(texts_.size()); }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

inline constexpr std::uint32_t kNoText = 0xFFFFFFFFu;

struct SoundFigure {
  SoundKey key;
  std::uint64_t size = 0;
  std::uint32_t length_ms = 0;  // 0: not analysed
  std::uint32_t first_tag = 0;  // its tag paths run from here to the next sound's first
  // Text numbers in their breakdowns.
  std::uint32_t format = 0, channels = 0, bit_depth = 0, sample_rate = 0, library = 0;
  std::uint32_t ucs = kNoText;  // its UCS category, or none
  std::uint8_t rating = 0;
  bool counted = false;  // the catalogue holds the sound
};

struct SoundFigures {
  // The library sounds in ascending row, then the scratch items.
  std::vector<SoundFigure> sounds;
  std::vector<std::uint32_t> tag_paths;  // text numbers in texts[kTags], each once a sound
  std::array<TextIds, kBreakdownCount> texts;
  search_index::RowSet rows;  // the library sounds' rows: sounds[i] is the i-th of them
  std::vector<std::uint32_t> sound_at_row;  // by row: its sound's place in `sounds`
  std::unordered_map<std::int32_t, std::uint64_t> library_rows;  // how many rows each library fills in the index
  std::vector<std::string> warnings;

  std::uint32_t tags_end(std::size_t sound) const {
    return sound + 1 < sounds.size() ? sounds[sound + 1].first_tag : static_cast<std::uint32_t>(tag_paths.size());
  }
  // The rows of the sounds the catalogue holds.
  search_index::RowSet counted_rows() const;
};

// The library sounds at `rows` as the index holds them. Called while the
// evaluation holds the index. Errors: internal (a part is poisoned).
Result<void, CmdError> read_index_figures(search_index::IndexAccess& access, const search_index::RowSet& rows,
                                          SoundFigures& out);
// The rating, UCS value and library of each library sound from the
// catalogues (a library that cannot be read leaves its sounds out, with a
// warning), then the scratch items among `keys`. Errors: internal (the
// library list or the scratch list cannot be read). Blocks.
Result<void, CmdError> complete_figures(const QueryServices& services, const SoundKeys& keys, SoundFigures& out);
// A sound given as a statistics row (a scratch item), counted.
void add_stats_row(SoundFigures& figures, const StatsRow& row);
// search sounds --summary over the figures read while the evaluation held
// the index, completed from the catalogues. Errors: those of complete_figures.
Result<SortedJson, CmdError> summarize_search_result(const QueryServices& services, SoundFigures& figures,
                                                     const SoundKeys& keys);

// The counts of some of the sounds; cleared to count another set.
class StatsTally {
 public:
  explicit StatsTally(SoundFigures& figures);
  void add(std::size_t sound);
  void clear();
  bool empty() const { return files_ == 0; }
  // {"breakdown", "files", "length_s", "size_bytes"}.
  SortedJson stats() const;
  // The same object as its compact text, byte for byte what dump_compact
  // writes for stats(), with `groups` (its text) and `warnings` among its
  // members when given: a reply of thousands of groups is written, never
  // built as values.
  void append_stats(std::string& out, const std::string* groups = nullptr,
                    const std::vector<std::string>* warnings = nullptr) const;
  // {"length_histogram", "rating_distribution", "top_ucs_categories"}.
  SortedJson summary() const;

 private:
  // How many times each text number was counted; clearing costs what was counted.
  struct Counts {
    std::vector<std::uint64_t> n;
    std::vector<std::uint32_t> touched;
    void add(std::uint32_t id) {
      if (n[id]++ == 0) touched.push_back(id);
    }
    void clear() {
      for (auto id : touched) n[id] = 0;
      touched.clear();
    }
  };

  SoundFigures& figures_;
  std::array<Counts, kBreakdownCount> counts_;
  Counts categories_;  // the UCS categories alone, without "unknown"
  std::array<std::uint32_t, 5> length_ids_{};
  std::array<std::uint32_t, 256> rating_ids_{};
  std::uint32_t unknown_ucs_ = 0;
  std::uint64_t files_ = 0, length_ms_ = 0, size_ = 0;
  std::array<std::uint64_t, 6> buckets_{}, ratings_{};
};

}  // namespace orvane::cli::queries
