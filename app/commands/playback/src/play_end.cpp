/*
 * Decides which play-end requests take effect: begin_play_end_epoch sets the page generation and
 * the floor that accept_play_end compares sequence numbers against.
 */
#include "play_end.h"

#include "base/logging.h"

namespace orvane::commands::playback {
namespace {
constexpr std::string_view kLog = "orvane::domain::playback";
constexpr std::uint64_t kPageMask = 1048575;
}  // namespace

void accept_play_end(infra::audio::PlayEndState& state, std::optional<std::uint64_t> seq,
                     std::optional<std::uint64_t> end) {
  // A request without a number skips both checks and leaves latest_seq as it is.
  if (seq) {
    if ((*seq >> 32) != state.page_generation) {
      logging::warn(kLog, "現行ページ世代以外の再生終端を破棄 (seq={}, 現行世代={})", *seq,
                    state.page_generation);
      return;
    }
    if (*seq <= state.latest_seq) {
      logging::debug(kLog, "古い版の再生終端を破棄 (seq={}, latest={})", *seq, state.latest_seq);
      return;
    }
    state.latest_seq = *seq;
  }
  state.play_end = end;
}

std::uint64_t begin_play_end_epoch(infra::audio::PlayEndState& state) {
  state.page_generation = (state.page_generation & kPageMask) + 1;
  // Generation 3 gives 12884901888, so counter 0 is refused and 1 is the first accepted.
  state.latest_seq = state.page_generation << 32;
  state.play_end.reset();
  return state.page_generation;
}

}  // namespace orvane::commands::playback
