#pragma once
// The two tables of armed drags: the arms (with their project snapshots) and
// the copy results the program polls. Each has its own lock, never held with
// the other's. Ages are read from the tables' own clock, so the 600 s rules
// hold whatever the clock is (the steady clock in the extension).
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "copy/arms.h"

namespace orvane::reaper {

struct ArmCopies {
  std::string arm;
  std::chrono::steady_clock::time_point created;
  bool done = false;
  std::optional<std::vector<std::optional<std::string>>> copies;  // none until done
  std::vector<std::string> warnings;
};

class ArmTables {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit ArmTables(std::function<TimePoint()> now) : now_(std::move(now)) {}

  // Whether an arm or a copy entry has that name (swept or not).
  bool in_use(const std::string& arm);
  // Stamps the arm with the clock and appends it, after dropping arms older
  // than 600 s; the oldest go while more than 8 remain. Then its copy entry,
  // after removing entries older than 600 s.
  void insert(DropArm arm);
  // Removes and gives the arm (older arms dropped first).
  std::optional<DropArm> take(const std::string& arm);
  // Adds newly written copies to the arm's list; false when it is gone.
  bool record_prepared(const std::string& arm, const std::vector<std::string>& copies);
  // Stores the copy result and marks it done; false when the entry is gone.
  bool store_copies(const std::string& arm, std::vector<std::optional<std::string>> copies,
                    std::vector<std::string> warnings);
  std::optional<ArmCopies> copies_of(const std::string& arm);
  void remove_copies(const std::string& arm);
  // Unload: forgets every arm and copy entry (their snapshots are of the
  // host's projects); a copy still running finds its entry gone.
  void clear();
  // Runs `f` with the arm of that name not older than 600 s, or null, while
  // the arms' lock is held.
  template <typename F>
  auto with_live_arm(const std::string& arm, F f) {
    std::lock_guard lock(arms_mutex_);
    const TimePoint now = now_();
    const DropArm* found = nullptr;
    for (const auto& a : arms_) {
      if (a.arm == arm && !expired(a.created, now)) {
        found = &a;
        break;
      }
    }
    return f(found);
  }

 private:
  static bool expired(TimePoint created, TimePoint now) { return now - created > kArmLifetime; }

  std::function<TimePoint()> now_;
  std::mutex arms_mutex_;
  std::deque<DropArm> arms_;
  std::mutex copies_mutex_;
  std::deque<ArmCopies> copies_;
};

// The extension's tables, on the steady clock; never freed, since copy
// threads may outlive the host's unload.
ArmTables& arm_tables();

}  // namespace orvane::reaper
