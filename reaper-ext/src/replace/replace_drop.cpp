/*
 * Replaces a drop that REAPER made itself with the extension's own placement. It first collects
 * the facts about the drop and refuses on any mismatch while nothing has changed yet, then undoes
 * the drop, confirms through the item GUIDs that the project is back to its state at arming, and
 * places the sounds at the remembered tracks and positions. The targets must be computed before
 * the undo, because the dropped items disappear with it. Import copies that are no longer used are
 * only listed in the result; the caller deletes them.
 */
#include "replace/replace_drop.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "copy/arms.h"
#include "copy/copy.h"
#include "log.h"
#include "peaks/peaks.h"

namespace orvane::reaper {
namespace {

// Serves both as the label of the undo step made here and as the test that the last step is not
// one of the extension's own.
constexpr const char* kOwnUndoText = "Orvane: send";

// What is remembered of an inserted item once the undo has removed it. The track is a zero-based
// index and the file is empty when the item has no active take.
struct DroppedItem {
  std::string file;
  double position = 0;
  int track = 0;
  size_t order = 0;  // REAPER's item order, for equal places
};

std::string project_media_folder(const RequiredApi& api) {
  // The buffer starts out filled with NULs, so the text ends at the first one; with none left, the
  // result counts as unknown and is empty.
  std::string buffer(4096, '\0');
  api.GetProjectPathEx(nullptr, buffer.data(), static_cast<int>(buffer.size()));
  const auto nul = buffer.find('\0');
  return nul == std::string::npos ? std::string() : buffer.substr(0, nul);
}

// The drop's items are those whose GUID was not there when the drag was armed. With an empty set,
// every item in the project counts as new.
std::vector<DroppedItem> dropped_items(const RequiredApi& api, const std::set<std::string>& existing) {
  std::vector<DroppedItem> out;
  const int n = api.CountMediaItems(nullptr);
  for (int i = 0; i < n; ++i) {
    MediaItem* item = api.GetMediaItem(nullptr, i);
    if (!item) continue;
    char guid[256] = {};
    api.GetSetMediaItemInfo_String(item, "GUID", guid, false);
    if (!existing.empty() && existing.contains(guid)) continue;
    DroppedItem d;
    d.order = out.size();
    MediaTrack* track = api.GetMediaItem_Track(item);
    // IP_TRACKNUMBER counts from 1, so track 3 becomes index 2. The clamp keeps 0 and the master
    // track's -1 from giving a negative index.
    d.track = track ? std::max(saturate_to_int(api.GetMediaTrackInfo_Value(track, "IP_TRACKNUMBER")) - 1, 0) : 0;
    d.position = api.GetMediaItemInfo_Value(item, "D_POSITION");
    if (MediaItem_Take* take = api.GetActiveTake(item)) d.file = source_file_path(api, api.GetMediaItemTake_Source(take));
    out.push_back(std::move(d));
  }
  return out;
}

// Each named file takes the first unmatched item of the same file name (case
// ignored); the rest take the next unmatched items in order.
std::vector<DroppedItem> match_targets(const std::vector<std::string>& files, std::vector<DroppedItem> dropped) {
  // Top track first, then earliest position; the stable sort keeps REAPER's order for equal
  // places. strong_order ranks even a NaN position, where a plain < would break the ordering the
  // sort relies on.
  std::stable_sort(dropped.begin(), dropped.end(), [](const DroppedItem& a, const DroppedItem& b) {
    if (a.track != b.track) return a.track < b.track;
    return std::strong_order(a.position, b.position) < 0;
  });
  std::vector<bool> taken(dropped.size(), false);
  std::vector<std::optional<size_t>> chosen(files.size());
  // Names are matched for all files before any leftover is handed out, so a file without a match
  // cannot take an item that a later file names. With files a.wav, b.wav and sorted items b.wav,
  // a.wav, the first file takes item 1 and the second item 0.
  for (size_t f = 0; f < files.size(); ++f) {
    if (files[f].empty()) continue;
    const std::string wanted = lower_ascii(files[f]);
    for (size_t d = 0; d < dropped.size(); ++d) {
      if (taken[d] || lower_ascii(last_path_component(dropped[d].file)) != wanted) continue;
      taken[d] = true;
      chosen[f] = d;
      break;
    }
  }
  // next only moves forward, so each leftover item is given out once; files still without one when
  // the items run out stay unmatched.
  size_t next = 0;
  for (auto& c : chosen) {
    if (c) continue;
    while (next < dropped.size() && taken[next]) ++next;
    if (next == dropped.size()) break;
    taken[next] = true;
    c = next;
  }
  // The result follows the order of files, not of the timeline, because replace_drop pairs target
  // i with prepared sound i.
  std::vector<DroppedItem> out;
  for (const auto& c : chosen) {
    if (c) out.push_back(dropped[*c]);
  }
  return out;
}

std::vector<std::string> import_copies_to_remove(const RequiredApi& api, const OptionalApi* opt,
                                                 const std::vector<DroppedItem>& targets, const SendState& state,
                                                 const DropArm& arm) {
  std::vector<std::string> candidates;
  for (const auto& t : targets) {
    if (!t.file.empty()) candidates.push_back(t.file);
  }
  // Several items can share one source file; each path is listed once.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.empty()) return {};
  // Without these two functions the takes in the project cannot be walked to see which files are
  // in use, so nothing is offered for deletion.
  if (!opt || !opt->CountTakes || !opt->GetTake) {
    log_line("置き直し: CountTakes / GetTake が無いので、REAPER の取り込みのコピーは消さない");
    return {};
  }
  // Limits the search for used sources to files that share a candidate's name.
  std::set<std::string> names;
  for (const auto& c : candidates) names.insert(lower_ascii(last_path_component(c)));
  // A candidate is judged against the project's media folder, the sent sounds' own paths, the
  // library folders, the sources in use and the time the drag was armed.
  ImportCopyRules rules;
  rules.folder = project_media_folder(api);
  for (const auto& item : state.items) rules.sources.push_back(item.path);
  rules.library_folders = state.options.forbidden_dirs;
  rules.used = used_source_keys(api, *opt, names);
  rules.armed_at = arm.armed_at;
  return unused_import_copies(candidates, rules);
}

bool same_items(const std::set<std::string>& now, const std::set<std::string>& before) { return now == before; }

}  // namespace

// The caller must have checked that state.options.replace_drop is set, since it is read without a
// test.
void replace_drop(const RequiredApi& api, const OptionalApi* opt, std::vector<PreparedItem>& prepared,
                  const SendState& state, size_t reached, PlaceResult& result) {
  // Set at once, so each early return below already reports that the drop was not replaced.
  result.replaced = false;
  const ReplaceDrop& drop = *state.options.replace_drop;
  const auto leave = [&](const std::string& reason) {
    result.warnings.push_back("the drop was left as REAPER inserted it (" + reason + ")");
    log_line("置き直し " + drop.arm + ": " + reason);
  };
  auto arm = take_arm(drop.arm);
  if (!arm) return leave("the drag was not armed, or its arm expired or was already used");
  if (!opt) return leave("the drop functions are not loaded");
  if (auto missing = first_missing_drop_function(*opt); !missing.empty()) return leave("this REAPER lacks " + missing);
  // A replacement is all or nothing: undoing the drop with a sound missing would lose an item the
  // user already has.
  if (!state.failures.empty() || reached < state.items.size() || prepared.size() < reached) {
    return leave("not every sound could be prepared (see failed)");
  }
  // Everything up to the undo only reads the project, so a refusal before that point leaves it
  // untouched.
  const auto dropped = dropped_items(api, arm->existing_items);
  const char* undo = opt->Undo_CanUndo2(nullptr);
  const std::optional<std::string> last_undo = undo ? std::optional<std::string>(undo) : std::nullopt;
  ReaProject* project = api.EnumProjects(-1, nullptr, 0);
  const int changes = opt->GetProjectStateChangeCount(nullptr);
  const size_t files = drop.files.size(), sounds = state.items.size(), inserted = dropped.size();
  if (files != sounds) {
    return leave("the drop names " + std::to_string(files) + " files for " + std::to_string(sounds) + " sounds");
  }
  // Undo acts on the current project; after a switch it would revert something unrelated to the
  // drag.
  if (project != arm->project) return leave("the project was switched after the drag started");
  if (inserted == 0) return leave("REAPER did not insert any item");
  if (inserted != sounds) {
    return leave("REAPER inserted " + std::to_string(inserted) + " items for " + std::to_string(files) + " files");
  }
  if (!last_undo) return leave("REAPER left no undo step for the drop");
  if (*last_undo == kOwnUndoText) return leave("the last undo step is a Orvane send, not REAPER's drop");
  // The same change count and the same undo text as at arming mean that the drop added no step,
  // and an undo would take back the user's previous edit. One of the two differing is enough to go
  // on.
  if (arm->undo_text && changes == arm->state_count && *last_undo == *arm->undo_text) {
    return leave("no new undo step since the drag started");
  }
  const auto targets = match_targets(drop.files, dropped);
  const int tracks_before_undo = api.CountTracks(nullptr);
  if (opt->Undo_DoUndo2(nullptr) == 0) return leave("REAPER could not undo its drop");
  // The sets must be equal, not just of the same size. If the undo took back too much or too
  // little, it is redone at once, and the warning tells the user whether that worked.
  if (!same_items(item_guids(api, nullptr), arm->existing_items)) {
    if (opt->Undo_DoRedo2(nullptr) != 0) {
      return leave("undoing REAPER's drop did not give back the items from before the drag, so it was redone");
    }
    return leave(
        "undoing REAPER's drop did not give back the items from before the drag, and redoing it failed; use Edit > "
        "Redo in REAPER");
  }
  log_line("置き直し: REAPER のドロップを Undo (アイテム " + std::to_string(inserted) + " 件、トラック " +
           std::to_string(arm->track_count) + " → " + std::to_string(tracks_before_undo) + ")");
  // The block makes all the new items one undo step. It and PreventUIRefresh must both be closed
  // again below, so nothing in between returns early.
  api.Undo_BeginBlock2(nullptr);
  api.PreventUIRefresh(1);
  api.SelectAllMediaItems(nullptr, false);
  const PlaceOptions& o = state.options;
  const LayoutSettings settings{0, o.segments_gap_s, o.segments_interval_s, o.segments_layout, false};
  std::vector<MediaItem_Take*> takes;
  // Each sound is laid out alone, starting at its own target, so sounds do not push one another
  // along. One sound can still yield several placements when it has segments.
  for (size_t i = 0; i < prepared.size() && i < targets.size(); ++i) {
    MediaTrack* track = track_at_index(api, targets[i].track);
    PreparedItem& p = prepared[i];
    std::vector<SoundParts> one{{item_parts(p.item->item.segments, p.section_start, p.section_end, p.item->item.path,
                                            result.warnings),
                                 p.item->item.rate}};
    const Layout layout = lay_out_parts(one, targets[i].position, settings);
    for (const auto& q : layout.placements) create_item(api, opt, p, track, q, result, takes);
  }
  api.PreventUIRefresh(-1);
  api.UpdateArrange();
  if (opt->UpdateTimeline) opt->UpdateTimeline();
  api.Undo_EndBlock2(nullptr, kOwnUndoText, -1);
  queue_peak_builds(takes);
  result.replaced = true;
  // Done last, because a file counts as unused only by looking at the project with the drop gone
  // and the new items in place.
  result.copies_to_remove = import_copies_to_remove(api, opt, targets, state, *arm);
}

}  // namespace orvane::reaper
