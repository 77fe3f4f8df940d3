#pragma once
// Re-targeting a drag's drop into the linked DAW. Before and during a drag with
// `dawSend`, the DAW's extension is armed for it: it prepares copies of the
// dragged sounds, and a drop on the DAW receives those copies instead of the
// dragged paths (or nothing, when they cannot be prepared). A drag that does
// not end on the DAW discards the arm.
//
// The DAW link is reached through DawDropLink, kept narrow so the DAW client
// plugs in: find the host (hello), build the arm request from send items,
// and one request/reply exchange with the extension.
//
// One watch per drag, shared by the command, the window thread and the
// threads "orvane-daw-drop-hello", "-arm" and "-disarm". One mutex and one
// condition variable; every wait is bounded and ends when the drag finishes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::domain::export_files {

inline constexpr std::string_view kDawLog = "orvane::daw";

struct DropHost {
  std::string sock;                         // the extension's socket name
  std::vector<std::string> window_classes;  // window classes of the DAW's track area
  std::uint32_t pid = 0;
};

// The window under the pointer: its program and the classes from it upward
// (at most 8). `own`: one of our windows.
struct PointerWindow {
  std::optional<std::uint32_t> pid;
  bool own = false;
  std::vector<std::string> classes;
};

class DawDropLink {
 public:
  virtual ~DawDropLink() = default;
  // The linked DAW's host; none when no DAW is linked, the send target is
  // "none", or its extension does not answer.
  virtual std::optional<DropHost> find_host() = 0;
  // The arm request ({items, options}) for the drag's send items.
  virtual Result<json::Json, std::string> arm_request(const json::Json& items) = 0;
  // One request to the extension; its result, or the error's text. Bounded
  // by the link itself.
  virtual Result<json::Json, std::string> call(const DropHost& host, const json::Json& request) = 0;
};

enum class ArmState { NotSent, Sending, Armed, Failed };
enum class DropRefusal { ArmFailed, Timeout, CopyFailed };
// "armFailed", "timeout", "copyFailed".
std::string_view drop_refusal_name(DropRefusal refusal);

struct DawWatchTimes {
  std::chrono::milliseconds hello_wait{3000};
  std::chrono::milliseconds copies_wait{60'000};
  std::chrono::milliseconds poll{100};
};

class DawDropWatch : public std::enable_shared_from_this<DawDropWatch> {
 public:
  // Without `daw_send` or a link nothing is started and every drop is plain.
  // With items the drag waits for copies.
  static std::shared_ptr<DawDropWatch> start(std::shared_ptr<DawDropLink> link, bool daw_send,
                                             std::optional<json::Json> items,
                                             DawWatchTimes times = {});

  // "ov-" and 32 hex digits; tests match the requests and the finish against it.
  const std::string& arm_id_for_tests() const { return arm_; }

  // The pointer is over another program's window: arming may begin.
  void note_left_app();
  // The button went up over `under`.
  void record_release(const PointerWindow& under);

  // The files for a drop target asking now over `under`.
  struct Choice {
    enum class Kind { Paths, Copies, Refused };
    Kind kind = Kind::Paths;
    std::vector<std::string> copies;
  };
  Choice choose_files(const PointerWindow& under);

  // After the drag: `take` when it was dropped. Gives the arm (with the copies
  // handed out) for a drop on the DAW's tracks, and the first refusal.
  struct Finish {
    std::optional<std::string> arm;
    std::vector<std::string> copies;
    std::optional<DropRefusal> refusal;
  };
  Finish finish(bool take);

  // Tests watch the arming and the disarm with these, and wait (bounded) until
  // the hello has finished.
  ArmState arm_state_for_tests() const;
  bool disarm_sent_for_tests() const;
  bool await_hello_for_tests(std::chrono::milliseconds bound) const;

 private:
  DawDropWatch() = default;
  struct Under {
    bool on_host = false;
    bool on_tracks = false;
  };
  Under under_locked(const PointerWindow& w) const;
  void run_hello(std::optional<json::Json> items);
  void run_arm();
  void spawn_arm_locked();
  void spawn_disarm_locked();

  std::shared_ptr<DawDropLink> link_;
  std::string arm_;
  bool wait_for_copies_ = false;
  DawWatchTimes times_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<DropHost> host_;
  std::optional<json::Json> arm_request_;
  std::optional<std::vector<std::optional<std::string>>> copies_;
  bool hello_done_ = false;
  bool items_unbuildable_ = false;
  bool copy_failed_ = false;
  bool left_app_ = false;
  bool released_ = false;
  Under at_release_;
  bool copies_handed_ = false;
  bool finished_ = false;
  bool disarm_wanted_ = false;
  bool disarm_sent_ = false;
  ArmState arm_state_ = ArmState::NotSent;
  std::optional<DropRefusal> refusal_;
};

}  // namespace orvane::domain::export_files
