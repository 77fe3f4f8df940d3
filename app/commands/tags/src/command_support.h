#pragma once
// What the tag and rating bodies share: the reply type, early returns, the
// job boundary that turns an escaping failure into the command's own text,
// and the sound items the front-end sends.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strict_json.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/data_changed.h"

namespace orvane::commands::tags {

using Reply = Result<json::Json, std::string>;
using domain::change_events::SoundKey;

// Runs a command's blocking work; a failure that escapes it (a poisoned
// connection lock stops its holder with an exception) becomes
// "<job word>タスクの実行に失敗: <what>".
template <typename F>
auto run_job(std::string_view job_word, F&& job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& e) {
    return unexpected(std::string(job_word) + "タスクの実行に失敗: " + e.what());
  } catch (...) {
    return unexpected(std::string(job_word) + "タスクの実行に失敗: unknown failure");
  }
}

// One sound as the front-end names it: an object {libraryId, fileId, ordinal}
// or the array [libraryId, fileId, ordinal].
struct SoundItem {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  std::uint32_t ordinal = 0;
};

// The items of `key`; `form` names the expected struct in the length error.
Result<std::vector<SoundItem>, std::string> read_sound_items(const Args& args, std::string_view key,
                                                             std::string_view form);

inline constexpr std::string_view kScratchRefused = "スクラッチはこの操作の対象外です";

// The scratch area (library 0) takes no tags or ratings.
bool any_scratch(const std::vector<SoundItem>& items);

}  // namespace orvane::commands::tags
