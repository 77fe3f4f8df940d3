/*
 * Carries out a send from payload to reply. The calling thread parses the items, copies the media
 * files and waits for REAPER's drop, while the steps that use the REAPER API run as jobs through
 * run_on_main_thread: first the choice of copy folder, then the placing. A single sound that fails
 * is reported inside an ok reply; error replies are for requests that cannot go on as a whole.
 * Shutdown is tested before the jobs are queued, and a job that was dropped or expired becomes a
 * busy reply.
 */
#include "replace/send.h"

#include <chrono>
#include <memory>
#include <thread>

#include "api.h"
#include "copy/arms.h"
#include "copy/copy.h"
#include "log.h"
#include "main_queue.h"
#include "place/place.h"
#include "state.h"

namespace orvane::reaper {
namespace {

Json failures_json(const std::vector<SendFailure>& failed) {
  // Started as an array so that an empty list is written as [] and not as null.
  Json out = Json::array();
  for (const auto& f : failed) out.push_back(Json{{"path", f.path}, {"reason", f.reason}});
  return out;
}

std::string send_reply(const PlaceResult& r) {
  Json reply{{"ok", true}, {"placed", r.placed}, {"failed", failures_json(r.failed)}, {"warnings", r.warnings}};
  // The key appears only when replaced was set, so a send without a drag has no such key at all.
  if (r.replaced) reply["replaced"] = *r.replaced;
  return write_reply(reply);
}

std::string project_media_folder(const RequiredApi& api) {
  std::string buffer(4096, '\0');
  api.GetProjectPathEx(nullptr, buffer.data(), static_cast<int>(buffer.size()));
  const auto nul = buffer.find('\0');
  return nul == std::string::npos ? std::string() : buffer.substr(0, nul);
}

// available stays false when the job found no REAPER API, which differs from a decision that ended
// in an error.
struct FolderReply {
  bool available = false;
  FolderDecision decision;
};

struct PlaceReply {
  bool available = false;
  PlaceResult result;
};

const char* optional_bool_text(const std::optional<bool>& v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

// REAPER inserts a drop by itself, possibly after the program's send has
// arrived: poll every 100 ms until the drop has landed, for at most 3 s. A
// dialog of REAPER's (its import options, say) holds the drop back until the
// user answers it: while one is open the wait goes on, for at most 120 s in
// all, and REAPER has 3 s more once it closes. What landed is judged by the
// replacement.
std::optional<std::string> wait_for_reapers_drop(const ReplaceDrop& drop) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kQuiet = std::chrono::seconds(3);
  constexpr auto kWhole = std::chrono::seconds(120);
  const auto started = Clock::now();
  // Start of the current quiet period, moved forward while a dialog is open. If one closes 40 s
  // after the start, phase is about 40 and the drop has until about 43.
  auto phase = started;
  bool asked = false;
  for (;;) {
    if (extension_state().shutting_down.load()) return busy_reply(kShuttingDownText);
    // The drop is captured by value, so the job does not depend on this function's variables still
    // existing when it runs.
    auto [outcome, slot] = run_on_main_thread<int>([drop](JobSlot<int>& s) {
      const RequiredApi* api = required_api();
      // -1 stands for a missing API and ends the wait through the last branch; the placing job
      // then reports it.
      s.answer(!api ? -1 : static_cast<int>(check_reapers_drop(*api, drop.arm, drop.files.size())));
    });
    if (outcome == JobSlot<int>::Outcome::Dropped) return busy_reply(kShuttingDownText);
    if (outcome == JobSlot<int>::Outcome::Expired) return busy_reply(kBusyText);
    const int answer = slot->value();
    const auto now = Clock::now();
    if (answer == static_cast<int>(DropCheck::Asking)) {
      if (!asked) {
        log_line("置き直し " + drop.arm + ": REAPER の問いに利用者が答えるのを待つ");
        asked = true;
      }
      phase = now;
      // Running out of time is not an error: the empty result lets the send go on. Only shutdown
      // or a stuck main thread gives a refusal.
      if (now - started >= kWhole) return std::nullopt;
    } else if (answer == static_cast<int>(DropCheck::NotYet)) {
      if (now - phase >= kQuiet || now - started >= kWhole) return std::nullopt;
    } else {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

std::string handle_send(const Json& payload) {
  ExtensionState& ext = extension_state();
  if (const std::string* missing = ext.missing_api_name.get()) {
    return error_reply(ErrorCode::HostError, too_old_text(*missing));
  }
  auto items_it = payload.find("items");
  if (items_it == payload.end() || !items_it->is_array()) {
    return error_reply(ErrorCode::BadRequest, "payload.items must be an array");
  }
  // Shared ownership, because the jobs use the state too and each holds its own reference.
  auto state = std::make_shared<SendState>();
  // An element that cannot be parsed becomes a failure entry and the other items go on.
  for (const auto& element : *items_it) {
    auto parsed = parse_payload_item(element);
    if (auto* item = std::get_if<PayloadItem>(&parsed)) {
      state->items.push_back(std::move(*item));
    } else {
      state->failures.push_back(std::get<SendFailure>(parsed));
    }
  }
  if (auto t = payload.find("ticket"); t != payload.end() && t->is_string()) state->ticket = t->get<std::string>();
  auto options_it = payload.find("options");
  // Missing options are passed as a null pointer, so parse_place_options sees the difference from
  // an empty object.
  state->options = parse_place_options(options_it == payload.end() ? nullptr : &*options_it);

  if (ext.shutting_down.load()) return busy_reply(kShuttingDownText);
  auto [folder_outcome, folder_slot] = run_on_main_thread<FolderReply>([state](JobSlot<FolderReply>& slot) {
    const RequiredApi* api = required_api();
    if (!api) return slot.answer(FolderReply{});
    // The project's folder is looked up only when the request names no copy folder.
    const std::string media = state->options.copy_dir.empty() ? project_media_folder(*api) : std::string();
    slot.answer(FolderReply{true, decide_copy_folder(state->options.copy_dir, media)});
  });
  if (folder_outcome == JobSlot<FolderReply>::Outcome::Dropped) return busy_reply(kShuttingDownText);
  if (folder_outcome == JobSlot<FolderReply>::Outcome::Expired) return busy_reply(kBusyText);
  const FolderReply& folder = folder_slot->value();
  if (!folder.available) return error_reply(ErrorCode::HostError, "the REAPER API is not available");
  // Without a folder nothing can be copied, so each parsed item is listed as failed, after the
  // ones that did not parse. The reply is still ok, with nothing placed.
  if (folder.decision.folder.empty()) {
    PlaceResult r;
    r.failed = state->failures;
    for (const auto& item : state->items) r.failed.push_back({item.path, "copy failed: " + folder.decision.error});
    if (state->options.replace_drop) {
      r.warnings.push_back("the drop was left as REAPER inserted it (the copy folder could not be decided)");
      r.replaced = false;
    }
    return send_reply(r);
  }
  const std::string& dest = folder.decision.folder;
  // Tested before the first copy, so a refused destination has received no file from this send.
  if (auto library = find_library_folder(dest, state->options.forbidden_dirs)) {
    log_line("send " + state->ticket + ": コピー先 " + dest + " は " + *library + " の配下なので断る");
    return error_reply(ErrorCode::ForbiddenDestination, "the copy destination " + dest +
                                                            " is inside a library folder (" + *library +
                                                            "); nothing was copied or placed");
  }
  std::vector<ItemToPlace> to_place;
  std::vector<SendFailure> copy_failures;
  // One cache serves the whole send and ends with it.
  CopyCache cache;
  for (const auto& item : state->items) {
    // Copying runs on this thread, so large files do not freeze REAPER's window.
    auto copied = copy_media_file(item.path, dest, cache);
    if (auto* file = std::get_if<CopiedFile>(&copied)) {
      to_place.push_back({item, file->path});
    } else {
      copy_failures.push_back({item.path, std::get<std::string>(copied)});
    }
  }
  // Waiting comes after the copying, which gives the drop that time to land as well.
  if (state->options.replace_drop) {
    if (auto refusal = wait_for_reapers_drop(*state->options.replace_drop)) return *refusal;
  }
  // Tested again because copying and waiting may have taken minutes.
  if (ext.shutting_down.load()) return busy_reply(kShuttingDownText);
  auto [place_outcome, place_slot] =
      run_on_main_thread<PlaceReply>([state, to_place = std::move(to_place), copy_failures](JobSlot<PlaceReply>& slot) {
        if (!required_api()) return slot.answer(PlaceReply{});
        PlaceReply reply{true, {}};
        // The reply lists parse failures first, then copy failures; both are in place before
        // place_items receives the result.
        reply.result.failed = state->failures;
        reply.result.failed.insert(reply.result.failed.end(), copy_failures.begin(), copy_failures.end());
        place_items(to_place, *state, reply.result);
        slot.answer(std::move(reply));
      });
  if (place_outcome == JobSlot<PlaceReply>::Outcome::Dropped) return busy_reply(kShuttingDownText);
  if (place_outcome == JobSlot<PlaceReply>::Outcome::Expired) return busy_reply(kBusyText);
  PlaceReply& placed = place_slot->value();
  if (!placed.available) return error_reply(ErrorCode::HostError, "the REAPER API is not available");
  PlaceResult& r = placed.result;
  // REAPER's own import copies that the re-placed drop left unused.
  if (!r.copies_to_remove.empty()) {
    // Deletion happens after the placing job has finished and outside the main thread. Its
    // warnings are merged before the log lines and the reply are written, so both include them.
    auto warnings = delete_unused_copies(r.copies_to_remove);
    r.warnings.insert(r.warnings.end(), warnings.begin(), warnings.end());
  }
  log_line("send " + state->ticket + ": placed=" + std::to_string(r.placed) + " failed=" + std::to_string(r.failed.size()) +
           " warnings=" + std::to_string(r.warnings.size()) + " replaced=" + optional_bool_text(r.replaced));
  for (const auto& w : r.warnings) log_line("send " + state->ticket + ": warning: " + w);
  return send_reply(r);
}

}  // namespace orvane::reaper
