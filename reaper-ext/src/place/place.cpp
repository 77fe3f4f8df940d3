/*
 * Opens each sound's source, works out the section to use and then either hands the set to
 * replace_drop or places it on tracks from the edit cursor. place_prepared computes the layout
 * first and calls create_item for each placement inside one undo block. The source_used flag of a
 * PreparedItem tracks who owns its source: until an item takes it, place_items must destroy it at
 * the end. Failures are collected per sound or per placement, and the rest goes on.
 */
#include "place/place.h"

#include <climits>
#include <cmath>

#include "api.h"
#include "peaks/peaks.h"
#include "place/layout.h"
#include "place/prepared.h"
#include "replace/replace_drop.h"

namespace orvane::reaper {
namespace {

const char* open_text(const ItemToPlace& i) {
  // As a C string, a path with a NUL inside would be cut there and could name a different file, so
  // empty text is passed in its place.
  return i.open_path.find('\0') != std::string::npos ? "" : i.open_path.c_str();
}

bool has_visible_character(const std::string& s) { return !trim_white_space(s).empty(); }

// Text values go in zero-filled buffers of at least 64 KiB, as the host expects.
void set_text(const RequiredApi& api, MediaItem_Take* take, MediaItem* item, const char* key, const std::string& v) {
  // The extra byte keeps a terminating zero behind text longer than the usual buffer.
  std::vector<char> buffer(std::max<size_t>(65536, v.size() + 1), '\0');
  std::copy(v.begin(), v.end(), buffer.begin());
  if (take) api.GetSetMediaItemTakeInfo_String(take, key, buffer.data(), true);
  if (item) api.GetSetMediaItemInfo_String(item, key, buffer.data(), true);
}

}  // namespace

// Casting a double outside the range of int, or NaN, is undefined behaviour, so those cases are
// settled before the cast.
int saturate_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

static MediaTrack* append_track(const RequiredApi& api) {
  // Indexes start at 0, so the current count is the index just past the last track, and the new
  // track is then found there.
  const int n = api.CountTracks(nullptr);
  api.InsertTrackAtIndex(n, true);
  return api.GetTrack(nullptr, n);
}

MediaTrack* track_at_index(const RequiredApi& api, int index) {
  index = std::max(index, 0);
  // Stop appending when the count stops growing: a host that refuses new
  // tracks must not keep the main thread looping.
  for (int count = api.CountTracks(nullptr); count <= index;) {
    append_track(api);
    const int now = api.CountTracks(nullptr);
    if (now <= count) break;
    count = now;
  }
  return api.GetTrack(nullptr, index);
}

void create_item(const RequiredApi& api, const OptionalApi* opt, PreparedItem& p, MediaTrack* track,
                 const Placement& q, PlaceResult& result, std::vector<MediaItem_Take*>& takes) {
  const PayloadItem& item = p.item->item;
  // The first item made from a sound takes the source place_items opened; each further part opens
  // its own, so no two takes share one.
  PCM_source* source = p.source_used ? api.PCM_Source_CreateFromFile(open_text(*p.item)) : p.source;
  if (!track || !source) {
    // Only a source opened in this call is destroyed here. The shared one is left alone, because a
    // later part may still take it and place_items releases it otherwise.
    if (source && p.source_used) api.PCM_Source_Destroy(source);
    result.failed.push_back({item.path, "cannot open the file"});
    return;
  }
  MediaItem* media = api.AddMediaItemToTrack(track);
  MediaItem_Take* take = media ? api.AddTakeToMediaItem(media) : nullptr;
  if (!take) {
    if (p.source_used) api.PCM_Source_Destroy(source);
    result.failed.push_back({item.path, "cannot open the file"});
    return;
  }
  api.SetMediaItemTake_Source(take, source);
  // Set only once the take holds the source. From then on the project owns it, and destroying it
  // in place_items would leave the take with a dangling pointer.
  p.source_used = true;
  // A name made only of white space counts as missing and the file name is used.
  const std::string name = item.name && has_visible_character(*item.name) ? *item.name : last_path_component(item.path);
  set_text(api, take, nullptr, "P_NAME", name);
  if (!item.id.empty()) {
    set_text(api, take, nullptr, "P_EXT:orvane_id", item.id);
    set_text(api, nullptr, media, "P_EXT:orvane_id", item.id);
  }
  // The offset is in source seconds, while the length set below is already divided by the rate: 4
  // s of source at rate 2 gives an item of 2 s.
  api.SetMediaItemTakeInfo_Value(take, "D_STARTOFFS", q.offset);
  api.SetMediaItemTakeInfo_Value(take, "D_PLAYRATE", item.rate);
  // Turns off pitch preservation, so a rate other than 1 shifts the pitch along with the speed.
  api.SetMediaItemTakeInfo_Value(take, "B_PPITCH", 0);
  api.SetMediaItemInfo_Value(media, "D_POSITION", q.position);
  api.SetMediaItemInfo_Value(media, "D_LENGTH", q.length);
  api.SetMediaItemInfo_Value(media, "D_FADEINLEN", 0);
  api.SetMediaItemInfo_Value(media, "D_FADEOUTLEN", 0);
  api.SetMediaItemInfo_Value(media, "D_FADEINLEN_AUTO", 0);
  api.SetMediaItemInfo_Value(media, "D_FADEOUTLEN_AUTO", 0);
  api.SetMediaItemSelected(media, true);
  if (opt && opt->UpdateItemInProject) opt->UpdateItemInProject(media);
  takes.push_back(take);
  ++result.placed;
}

namespace {

void place_prepared(const RequiredApi& api, const OptionalApi* opt, std::vector<PreparedItem>& prepared,
                    const PlaceOptions& options, PlaceResult& result) {
  api.Undo_BeginBlock2(nullptr);
  // Has to be balanced by the call with -1 below, or the host's display stays frozen. The undo
  // block likewise needs its end call, so no early return belongs in between.
  api.PreventUIRefresh(1);
  // Clears the old selection, since create_item selects each new item; afterwards just the sent
  // ones are selected.
  api.SelectAllMediaItems(nullptr, false);
  MediaTrack* target = api.GetSelectedTrack(nullptr, 0);
  if (!target) target = append_track(api);
  // IP_TRACKNUMBER counts from 1 while track indexes count from 0, hence the subtraction.
  const int base = target ? std::max(saturate_to_int(api.GetMediaTrackInfo_Value(target, "IP_TRACKNUMBER")) - 1, 0) : 0;
  std::vector<SoundParts> sounds;
  // One entry per prepared sound in the same order, so the item_index of a placement is valid for
  // both vectors.
  for (const auto& p : prepared) {
    sounds.push_back({item_parts(p.item->item.segments, p.section_start, p.section_end, p.item->item.path,
                                 result.warnings),
                      p.item->item.rate});
  }
  const LayoutSettings settings{options.gap_s, options.segments_gap_s, options.segments_interval_s,
                                options.segments_layout, options.vertical};
  const Layout layout = lay_out_parts(sounds, api.GetCursorPosition(), settings);
  size_t lanes = 0;
  for (const auto& q : layout.placements) lanes = std::max(lanes, q.lane);
  std::vector<MediaTrack*> lane_tracks{target};
  // Lane 0 is the target itself and lane k the track k places below it. With the third track
  // selected (base 2), lanes 1 and 2 use indexes 3 and 4; existing tracks are used before new ones
  // are appended.
  for (size_t k = 1; k <= lanes; ++k) lane_tracks.push_back(track_at_index(api, base + static_cast<int>(k)));
  std::vector<MediaItem_Take*> takes;
  for (const auto& q : layout.placements) {
    // Without a target track the null makes create_item record a failure for each placement.
    create_item(api, opt, prepared[q.item_index], target ? lane_tracks[q.lane] : nullptr, q, result, takes);
  }
  // The cursor stays put when nothing was placed. Otherwise it goes to the end of the whole
  // layout, even if some placements failed.
  if (options.advance_cursor && layout.laid_out && result.placed > 0) api.SetEditCurPos(layout.end, true, false);
  api.PreventUIRefresh(-1);
  api.UpdateArrange();
  if (opt && opt->UpdateTimeline) opt->UpdateTimeline();
  api.Undo_EndBlock2(nullptr, "Orvane: send", -1);
  // Queued after the undo block is closed; the building itself is done by later timer ticks.
  queue_peak_builds(takes);
}

}  // namespace

void place_items(const std::vector<ItemToPlace>& items, const SendState& state, PlaceResult& result) {
  // Dereferenced without a test, so the required API must be loaded before this is called.
  const RequiredApi& api = *required_api();
  const OptionalApi* opt = optional_api();
  std::vector<PreparedItem> prepared;
  for (const auto& i : items) {
    PCM_source* source = api.PCM_Source_CreateFromFile(open_text(i));
    if (!source) {
      result.failed.push_back({i.item.path, "cannot open the file"});
      continue;
    }
    const double length = api.GetMediaSourceLength(source, nullptr);
    // Written as a negated comparison together with the finite test, so zero, negative, NaN and
    // infinite lengths all count as unreadable.
    if (!std::isfinite(length) || !(length > 0)) {
      api.PCM_Source_Destroy(source);
      result.failed.push_back({i.item.path, "cannot read the file"});
      continue;
    }
    double start = i.item.start_s.value_or(0);
    // In a 10 s file, start 12 becomes 10 and meets the end at 10, which is reported as an empty
    // range; 2 to 15 becomes 2 to 10.
    start = std::min(std::max(start, 0.0), length);
    const double end = i.item.end_s ? std::min(*i.item.end_s, length) : length;
    if (!(start < end)) {
      api.PCM_Source_Destroy(source);
      result.failed.push_back({i.item.path, "empty range"});
      continue;
    }
    // Keeps a pointer into items, so that vector must not change while the prepared list is in
    // use.
    prepared.push_back({&i, source, start, end, false});
  }
  if (state.options.replace_drop) {
    // Runs even if no sound could be prepared, and is given the full number of items sent as well
    // as the ones that opened.
    replace_drop(api, opt, prepared, state, items.size(), result);
  } else if (!prepared.empty()) {
    place_prepared(api, opt, prepared, state.options, result);
  }
  for (auto& p : prepared) {
    // Sources that no item took, for instance because every placement of the sound failed, are
    // released here.
    if (!p.source_used) api.PCM_Source_Destroy(p.source);
  }
}

}  // namespace orvane::reaper
