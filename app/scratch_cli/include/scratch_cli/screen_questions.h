#pragma once
// Screen questions: the command line asks the window what it shows or plays
// (or asks it to act) and waits up to 3 seconds for the answer. The page says
// it listens with cli_screen_ready; a page load of the main window withdraws
// that and abandons every question still waiting.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::scratch_cli {

// What the page answers while one of its dialogs or menus is open: the window
// is there but will not act until the user closes it.
inline constexpr std::string_view kDialogOpenAnswer = "a dialog is open in Orvane; close it and try again";

struct ScreenFailure {
  enum class Kind { NotReady, DialogOpen, Internal };
  Kind kind;
  std::string reason;  // for NotReady the reason, else the whole message
};

class ScreenQuestions {
 public:
  using Emit = std::function<Result<void, std::string>(std::string_view event, const json::Json& payload)>;
  static constexpr std::chrono::milliseconds kTimeout{3000};

  // Blocks until the window answers, its page reloads or `timeout` passes.
  Result<json::Json, ScreenFailure> ask(std::string_view kind, const Emit& emit,
                                        std::chrono::milliseconds timeout = kTimeout);
  // The window's answer (or its error text) to question `id`; a late one is dropped.
  void answer(std::uint64_t id, Result<json::Json, std::string> message);
  void ready();
  void page_load_started();

 private:
  struct Slot {
    std::optional<Result<json::Json, std::string>> message;
    bool closed = false;
  };
  void remove(std::uint64_t id);

  std::mutex mutex_;
  std::condition_variable signal_;
  std::optional<std::uint64_t> ready_;
  std::uint64_t next_id_ = 1;
  std::uint64_t page_generation_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Slot>> pending_;
};

// The one table of this process.
ScreenQuestions& screen_questions();

}  // namespace orvane::scratch_cli
