// The clip drag's request, reply and shared record.
#include "domain_export/clip_drag_state.h"

#include <algorithm>
#include <limits>

namespace orvane::domain::export_files {
namespace {

using json::Json;
using Reason = std::string;

Reason missing(std::string_view field) { return "missing field `" + std::string(field) + "`"; }
// Each level puts its own name in front, so a bad byte deep inside reads "`image`: `gauge`:
// `fill`: a byte must be 0 to 255".
Reason at(std::string_view field, const Reason& why) {
  return "`" + std::string(field) + "`: " + why;
}

// The pointer refers into `object` and is good only while that lives unchanged. nullptr means the
// key is absent; a member holding JSON null gives a real pointer, which the callers test
// separately.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// Read as 64 bits and then range-checked, so 256 is refused and not wrapped to 0.
Result<std::uint8_t, Reason> byte_of(const Json& v) {
  auto n = json::as_u64(v);
  ORVANE_TRY(n);
  if (*n > 255) return unexpected(Reason("a byte must be 0 to 255"));
  return static_cast<std::uint8_t>(*n);
}

// Goes through 64 bits for the same reason: 3000000000 is an error, not a negative offset.
Result<std::int32_t, Reason> i32_of(const Json& v) {
  auto n = json::as_i64(v);
  ORVANE_TRY(n);
  if (*n < std::numeric_limits<std::int32_t>::min() ||
      *n > std::numeric_limits<std::int32_t>::max())
    return unexpected(Reason("out of range for a 32-bit integer"));
  return static_cast<std::int32_t>(*n);
}

// Needs exactly four elements and keeps their order; the first bad byte fails the whole colour.
Result<std::array<std::uint8_t, 4>, Reason> color_of(const Json& v) {
  if (!v.is_array()) return unexpected(Reason("expected an array of length 4"));
  if (v.size() != 4) {
    return unexpected(Reason("invalid length " + std::to_string(v.size()) + ", expected an array of length 4"));
  }
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto b = byte_of(v[i]);
    ORVANE_TRY(b);
    out[i] = *b;
  }
  return out;
}

// Reads a required member with `read`, naming the member in the error.
template <typename T, typename Read>
Result<T, Reason> field(const Json& object, std::string_view key, Read read) {
  const Json* v = member(object, key);
  if (v == nullptr) return unexpected(missing(key));
  auto got = read(*v);
  if (!got) return unexpected(at(key, got.error()));
  // `read` may give a type other than T, as long as T can be built from it.
  return T(std::move(*got));
}

// {"track": .., "fill": ..} or [track, fill].
Result<GaugeColors, Reason> gauge_of(const Json& g) {
  // In the array form position decides: element 0 is the track and element 1 the fill. Errors
  // still carry those names, so both forms report alike.
  if (g.is_array()) {
    if (g.size() != 2) {
      return unexpected(Reason("invalid length " + std::to_string(g.size()) +
                               ", expected struct GaugeColorsDto with 2 elements"));
    }
    auto track = color_of(g[0]);
    if (!track) return unexpected(at("track", track.error()));
    auto fill = color_of(g[1]);
    if (!fill) return unexpected(at("fill", fill.error()));
    return GaugeColors{*track, *fill};
  }
  if (!g.is_object()) return unexpected(Reason("expected struct GaugeColorsDto"));
  auto track = field<std::array<std::uint8_t, 4>>(g, "track", color_of);
  ORVANE_TRY(track);
  auto fill = field<std::array<std::uint8_t, 4>>(g, "fill", color_of);
  ORVANE_TRY(fill);
  return GaugeColors{*track, *fill};
}

Result<DragImage, Reason> image_of(const Json& v) {
  if (!v.is_object()) return unexpected(Reason("expected struct DragImageDto"));
  DragImage image;
  auto width = field<std::uint32_t>(v, "width", json::as_u32);
  ORVANE_TRY(width);
  auto height = field<std::uint32_t>(v, "height", json::as_u32);
  ORVANE_TRY(height);
  auto rgba = field<std::vector<std::uint8_t>>(
      v, "rgba", [](const Json& a) -> Result<std::vector<std::uint8_t>, Reason> {
        if (!a.is_array()) return unexpected(Reason("expected an array of bytes"));
        std::vector<std::uint8_t> out;
        out.reserve(a.size());
        for (const auto& b : a) {
          // One element outside 0 to 255 rejects the entire image, not just that byte.
          auto byte = byte_of(b);
          ORVANE_TRY(byte);
          out.push_back(*byte);
        }
        return out;
      });
  ORVANE_TRY(rgba);
  auto ox = field<std::int32_t>(v, "offsetX", i32_of);
  ORVANE_TRY(ox);
  auto oy = field<std::int32_t>(v, "offsetY", i32_of);
  ORVANE_TRY(oy);
  image.width = *width;
  image.height = *height;
  image.rgba = std::move(*rgba);
  image.offset_x = *ox;
  image.offset_y = *oy;
  // The gauge is optional: a missing member and an explicit null both leave it as the default.
  if (const Json* g = member(v, "gauge"); g != nullptr && !g->is_null()) {
    auto gauge = gauge_of(*g);
    if (!gauge) return unexpected(at("gauge", gauge.error()));
    image.gauge = *gauge;
  }
  return image;
}

// Takes pointers so that the object and array forms can share it; nullptr stands for an absent
// member. Fields are checked in parameter order, and the first bad one is the one reported.
Result<ClipDragRequest, Reason> request_of(const Json* path, const Json* start, const Json* end,
                                           const Json* speed, const Json* image,
                                           const Json* daw_send) {
  ClipDragRequest req;
  if (path == nullptr) return unexpected(missing("path"));
  auto p = json::as_string(*path);
  if (!p) return unexpected(at("path", p.error()));
  if (start == nullptr) return unexpected(missing("startFrame"));
  auto s = json::as_u64(*start);
  if (!s) return unexpected(at("startFrame", s.error()));
  if (end == nullptr) return unexpected(missing("endFrame"));
  auto e = json::as_u64(*end);
  if (!e) return unexpected(at("endFrame", e.error()));
  if (speed == nullptr) return unexpected(missing("speed"));
  auto sp = json::as_f64(*speed);
  if (!sp) return unexpected(at("speed", sp.error()));
  req.path = std::move(*p);
  req.start_frame = *s;
  req.end_frame = *e;
  req.speed = *sp;
  // Null is treated like absence for the two optional fields, so `req` keeps its defaults for
  // them.
  if (image != nullptr && !image->is_null()) {
    auto img = image_of(*image);
    if (!img) return unexpected(at("image", img.error()));
    req.image = std::move(*img);
  }
  if (daw_send != nullptr && !daw_send->is_null()) {
    auto d = json::as_bool(*daw_send);
    if (!d) return unexpected(at("dawSend", d.error()));
    req.daw_send = *d;
  }
  return req;
}

}  // namespace

// Accepts an object with named members or an array in field order. Members with other names in the
// object are ignored.
Result<ClipDragRequest, std::string> read_clip_drag_request(const Json& req) {
  if (req.is_object()) {
    return request_of(member(req, "path"), member(req, "startFrame"), member(req, "endFrame"),
                      member(req, "speed"), member(req, "image"), member(req, "dawSend"));
  }
  if (req.is_array()) {
    // The sixth element, dawSend, may be left out of the array; image may not, though it can be
    // null.
    if (req.size() != 5 && req.size() != 6)
      return unexpected(Reason("invalid length " + std::to_string(req.size()) +
                               ", expected struct ClipDragRequest with 6 elements"));
    return request_of(&req[0], &req[1], &req[2], &req[3], &req[4],
                      req.size() == 6 ? &req[5] : nullptr);
  }
  return unexpected(Reason("invalid type: expected struct ClipDragRequest"));
}

Json daw_drop_json(const DawDrop& drop) {
  Json out = Json::object();
  out["arm"] = drop.arm;
  out["files"] = drop.files;
  // Left out altogether when there is no clip path, unlike the null members of
  // clip_drag_outcome_json; a reader of this object must expect the key to be missing.
  if (drop.clip_path) out["clipPath"] = *drop.clip_path;
  return out;
}

Json clip_drag_outcome_json(const ClipDragOutcome& outcome) {
  Json out = Json::object();
  // The key is written even without an error, as null; dawDrop below does the same.
  out["error"] = outcome.error ? Json(*outcome.error) : Json(nullptr);
  out["notReady"] = outcome.not_ready;
  out["dragged"] = outcome.dragged;
  out["dawDrop"] = outcome.daw_drop ? daw_drop_json(*outcome.daw_drop) : Json(nullptr);
  return out;
}

ClipGenState ClipDragState::generation() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

bool ClipDragState::pending() const {
  std::lock_guard lock(state_mutex_);
  return state_.kind == ClipGenState::Kind::Pending;
}

// Moves the state out of Pending once. The first final state wins: a later call returns false and
// changes nothing, and Pending itself is refused as a final state. True tells the caller that its
// own result was the one stored.
bool ClipDragState::finish(ClipGenState final) {
  if (final.kind == ClipGenState::Kind::Pending) return false;
  {
    std::lock_guard lock(state_mutex_);
    if (state_.kind != ClipGenState::Kind::Pending) return false;
    // Stored, and its lock released, before the sequence number moves, so a waiter woken by the
    // new number finds pending() false. The two mutexes are not held together here.
    state_ = std::move(final);
  }
  {
    // Under the waiters' lock, so a waiter between its check and its sleep
    // cannot miss the change.
    std::lock_guard lock(notify_mutex_);
    notify_seq_.fetch_add(1);
  }
  notified_.notify_all();
  return true;
}

DropNotes ClipDragState::notes() const {
  std::lock_guard lock(notes_mutex_);
  return notes_;
}

// Returns a copy, so the caller can use it without the lock. Empty until set_paths has been
// called. Paths and state have separate mutexes, so reading both does not give one joint snapshot.
std::optional<ClipPaths> ClipDragState::paths() const {
  std::lock_guard lock(paths_mutex_);
  return paths_;
}

void ClipDragState::set_paths(ClipPaths paths) {
  std::lock_guard lock(paths_mutex_);
  paths_ = std::move(paths);
}

// Returns at once if the number already differs from `seen`, otherwise after a change or the
// bound. A result equal to `seen` means that time ran out. Callers should read the number before
// testing the state, as await_generation does.
std::uint32_t ClipDragState::wait_notify(std::uint32_t seen,
                                         std::chrono::milliseconds bound) const {
  std::unique_lock lock(notify_mutex_);
  notified_.wait_for(lock, bound, [&] { return notify_seq_.load() != seen; });
  return notify_seq_.load();
}

void ClipDragState::set_progress(std::uint32_t ten_thousandths) {
  // Capped one below kProgressDone, so that a full value can't show while generation is still
  // pending.
  progress_.store(std::min<std::uint32_t>(ten_thousandths, kProgressDone - 1));
}

std::uint32_t ClipDragState::shown_progress() const {
  // Once generation has left Pending the full value is shown whatever was last stored, and that
  // holds for any final state, not only a success.
  return pending() ? std::min<std::uint32_t>(progress_.load(), kProgressDone - 1) : kProgressDone;
}

}  // namespace orvane::domain::export_files
