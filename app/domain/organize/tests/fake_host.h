#pragma once
// An organize host for tests: a real token store on a hand-moved clock, a
// Scratch tab in memory, numbers from a map, and a record of announcements.
#include <functional>
#include <map>

#include "domain_organize/organize_host.h"
#include "domain_organize/organize_plan.h"

namespace orvane::domain::organize::testing {

class FakeHost : public OrganizeHost {
 public:
  TokenClock::time_point now = TokenClock::time_point(std::chrono::seconds(1000));
  ConfirmTokenStore tokens{[this] { return now; }};
  bool index_on = true;
  bool closing = false;
  std::map<std::string, ResolvedRef, std::less<>> refs;
  std::map<std::string, std::string, std::less<>> numbers;
  std::vector<ScratchItem> scratch;
  bool fail_scratch_write = false;
  std::vector<bool> announcements;  // tags_too of each
  int resolve_calls = 0;
  bool index_unreadable = false;
  // Time that passes between planning and the spending of the tokens.
  std::chrono::seconds before_spend{0};
  // Runs between planning and the first step (what the app may do meanwhile).
  std::function<void()> after_planning;
  // Runs at each number lookup, which the run makes once it holds the index.
  std::function<void()> on_resolve;
  int changes_running = 0;

  bool op_index_available() override { return index_on; }
  bool shutting_down() override { return closing; }
  Result<ResolvedRef, RefLookupError> resolve_number(std::string_view reference) override {
    ++resolve_calls;
    if (on_resolve) on_resolve();
    if (index_unreadable) return unexpected(RefLookupError::Unavailable);
    auto found = refs.find(reference);
    if (found == refs.end()) return unexpected(RefLookupError::NotFound);
    return found->second;
  }
  std::optional<std::string> number_of(std::string_view key) override {
    auto found = numbers.find(key);
    if (found == numbers.end()) return std::nullopt;
    return found->second;
  }
  bool check_confirm_token(std::string_view token, const std::vector<TokenTarget>& targets) override {
    return tokens.check(token, targets);
  }
  std::optional<OrganizeErrorCode> spend_confirm_tokens(const std::vector<TokenConfirmation>& c) override {
    now += before_spend;
    if (after_planning) after_planning();
    return tokens.spend(c);
  }
  Result<std::vector<ScratchItem>, std::string> read_scratch_items(std::uint8_t) override { return scratch; }
  Result<void, std::string> write_scratch_order(const std::vector<std::uint64_t>& ids) override {
    if (fail_scratch_write) return unexpected(std::string("scratch write failed"));
    std::vector<ScratchItem> out;
    for (auto id : ids) {
      for (const auto& item : scratch) {
        if (item.id == id) out.push_back(item);
      }
    }
    scratch = std::move(out);
    return {};
  }
  void announce_changed(bool tags_too) override { announcements.push_back(tags_too); }
  void change_started() override { ++changes_running; }
  void change_finished() override { --changes_running; }
};

// Every item matches unless the filter names the UCS tag "NONE"; items of
// library 9 never match (not in the index).
class FakeEvaluator : public ItemFilterEvaluator {
 public:
  std::map<std::int32_t, std::vector<ItemKey>> smart;
  std::map<std::int32_t, std::string> rules;
  Result<std::optional<std::string>, OrganizeErrorCode> saved_rule(std::int32_t id) override {
    auto found = rules.find(id);
    if (found == rules.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Result<std::vector<ItemKey>, OrganizeErrorCode> matching(const std::vector<ItemKey>& candidates,
                                                           const ItemFilter& filter) override {
    if (!filter.ucs_tags.empty() && filter.ucs_tags[0] == "UNKNOWN") return unexpected(OrganizeErrorCode::UcsTagUnknown);
    std::vector<ItemKey> out;
    for (const auto& c : candidates) {
      if (c.library_id != 9) out.push_back(c);
    }
    return out;
  }
  Result<std::vector<ItemKey>, OrganizeErrorCode> smart_items(std::int32_t id, const ItemFilter& filter) override {
    auto found = smart.find(id);
    if (found == smart.end()) return unexpected(OrganizeErrorCode::EvaluationUnavailable);
    return matching(found->second, filter);
  }
};

}  // namespace orvane::domain::organize::testing
