/*
 * Keeps an armed drag as two separate entries that share a name and a time stamp: the arm itself
 * and the state of its copies. insert makes both; take removes the arm, while store_copies and
 * remove_copies touch the copy entry, so either can outlive the other. The locks are taken one
 * after the other, so another thread may see the arm before its copy entry exists.
 */
#include "copy/arm_tables.h"

#include <algorithm>

namespace orvane::reaper {

// Checking a name and inserting it are two separate steps; arm_drop_job does both within one job.
bool ArmTables::in_use(const std::string& arm) {
  bool found = false;
  {
    std::lock_guard lock(arms_mutex_);
    for (const auto& a : arms_) found = found || a.arm == arm;
  }
  if (found) return true;
  std::lock_guard lock(copies_mutex_);
  for (const auto& e : copies_) found = found || e.arm == arm;
  return found;
}

void ArmTables::insert(DropArm arm) {
  const TimePoint created = now_();
  // One stamp serves both entries, so they reach the age limit together.
  arm.created = created;
  // Copied first, because the arm is moved away before its copy entry is made.
  const std::string name = arm.arm;
  {
    std::lock_guard lock(arms_mutex_);
    std::erase_if(arms_, [&](const DropArm& a) { return expired(a.created, created); });
    arms_.push_back(std::move(arm));
    while (arms_.size() > kMaxArms) arms_.pop_front();
  }
  std::lock_guard lock(copies_mutex_);
  std::erase_if(copies_, [&](const ArmCopies& e) { return expired(e.created, created); });
  copies_.push_back(ArmCopies{name, created, false, std::nullopt, {}});
}

std::optional<DropArm> ArmTables::take(const std::string& arm) {
  std::lock_guard lock(arms_mutex_);
  const TimePoint now = now_();
  std::erase_if(arms_, [&](const DropArm& a) { return expired(a.created, now); });
  for (auto it = arms_.begin(); it != arms_.end(); ++it) {
    if (it->arm != arm) continue;
    DropArm out = std::move(*it);
    arms_.erase(it);
    return out;
  }
  return std::nullopt;
}

// Takes the arms' lock only, so it works whether or not the copy entry still exists.
bool ArmTables::record_prepared(const std::string& arm, const std::vector<std::string>& copies) {
  std::lock_guard lock(arms_mutex_);
  bool recorded = false;
  for (auto& a : arms_) {
    if (a.arm != arm) continue;
    a.prepared.insert(a.prepared.end(), copies.begin(), copies.end());
    recorded = true;
  }
  return recorded;
}

bool ArmTables::store_copies(const std::string& arm, std::vector<std::optional<std::string>> copies,
                             std::vector<std::string> warnings) {
  std::lock_guard lock(copies_mutex_);
  for (auto& e : copies_) {
    if (e.arm != arm) continue;
    e.copies = std::move(copies);
    e.warnings = std::move(warnings);
    e.done = true;
    return true;
  }
  return false;
}

std::optional<ArmCopies> ArmTables::copies_of(const std::string& arm) {
  std::lock_guard lock(copies_mutex_);
  for (const auto& e : copies_) {
    if (e.arm == arm) return e;
  }
  return std::nullopt;
}

void ArmTables::remove_copies(const std::string& arm) {
  std::lock_guard lock(copies_mutex_);
  std::erase_if(copies_, [&](const ArmCopies& e) { return e.arm == arm; });
}

// The name of a cleared arm is free for use again.
void ArmTables::clear() {
  {
    std::lock_guard lock(arms_mutex_);
    arms_.clear();
  }
  std::lock_guard lock(copies_mutex_);
  copies_.clear();
}

ArmTables& arm_tables() {
  static auto* tables = new ArmTables([] { return std::chrono::steady_clock::now(); });
  return *tables;
}

}  // namespace orvane::reaper
