#pragma once
// What a window does when its page's process dies: the page is loaded again
// (its state comes back from the stored layout) and the user is told once.
// A reloaded page that dies before it has spoken to the program again, or a
// window whose page keeps dying, stays down: reloading it would only loop.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::shell {

class PageRecovery {
 public:
  // A window reloads its page at most this many times in one run.
  static constexpr std::uint32_t kMaxReloads = 3;

  enum class Action { Reload, StayDown };

  // The page's process is gone.
  Action page_gone() {
    if (awaiting_page_ || reloads_ >= kMaxReloads) return Action::StayDown;
    awaiting_page_ = true;
    ++reloads_;
    return Action::Reload;
  }

  // The page called the program: it runs.
  void page_spoke() { awaiting_page_ = false; }

 private:
  bool awaiting_page_ = false;
  std::uint32_t reloads_ = 0;
};

// The address a dead page is loaded again from: the same page with its own
// query, marked so that it tells the user what happened.
inline std::string recovered_page_uri(std::string_view uri) {
  constexpr std::string_view kMark = "recovered=1";
  std::string out(uri.substr(0, uri.find('#')));
  const auto query = out.find('?');
  if (query == std::string::npos) return out + "?" + std::string(kMark);
  if (out.find(kMark, query) != std::string::npos) return out;
  return out + "&" + std::string(kMark);
}

}  // namespace orvane::shell
