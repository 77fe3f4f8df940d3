// Lines of standard input, searched once.
#include "line_splitter.h"

#include <algorithm>
#include <utility>

namespace orvane::bridge {

bool LineSplitter::feed(std::string_view bytes, const std::function<bool(std::string)>& line) {
  pending_.append(bytes);
  std::size_t start = 0;
  bool taken = true;
  while (taken) {
    const std::size_t from = std::max(start, searched_);
    const std::size_t nl = pending_.find('\n', from);
    scanned_bytes_ += (nl == std::string::npos ? pending_.size() : nl + 1) - from;
    if (nl == std::string::npos) {
      searched_ = pending_.size();
      break;
    }
    // Both members are reset before the callback runs, since this return skips the erase below.
    if (start == 0 && nl + 1 == pending_.size()) {
      // The whole buffer is one line: handed over without a copy.
      searched_ = 0;
      return line(std::exchange(pending_, {}));
    }
    taken = line(pending_.substr(start, nl + 1 - start));
    start = nl + 1;
    searched_ = start;
  }
  // Lines handed over are erased together. With "ab" then "c\nd", the search resumes at 2, gives
  // "abc\n" and leaves "d" with searched_ at 5 - 4 = 1. After a refusal, later lines stay pending.
  pending_.erase(0, start);
  searched_ -= std::min(searched_, start);
  return taken;
}

std::string LineSplitter::take_rest() {
  searched_ = 0;
  return std::exchange(pending_, {});
}

}  // namespace orvane::bridge
