// Building the send payload from the request, the sounds and the DAW
// preferences, and holding it against its size cap.
#include <cmath>

#include "base/logging.h"
#include "daw/send.h"
#include "text_rules.h"

namespace orvane::daw {
namespace {

constexpr std::string_view kLog = "orvane::daw";

// A missing, NaN or infinite value becomes null, because JSON has no number form for the last two.
WireJson number_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? WireJson(*v) : WireJson(nullptr);
}

// Absent keys, null values and a parent that is no object all come back as nullptr, so callers
// test once for "not set". The pointer leads into the object passed in and is valid only while
// that object lives unchanged.
const json::Json* member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<double> finite(const json::Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Anything that is no finite number counts as 0, and the rest is pulled into 0 to 3600: -5 gives
// 0, 2.5 stays, 9000 gives 3600.
double clamp_0_3600(const json::Json* v) {
  auto d = finite(v);
  return d ? std::min(std::max(*d, 0.0), 3600.0) : 0.0;
}

// Trailing slashes on the folder are dropped before comparing, so "/lib/" and "/lib" act alike. An
// empty folder matches nothing.
bool path_within(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The character after the prefix must be a slash. With folder "/lib", the paths "/lib" and
  // "/lib/a" match, but "/library" does not, although it starts with the same text.
  return path == f || (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
}

// The record's name, description, tags, rating and library, each where it
// holds a usable value; a scratch item has no rating or library to send.
void take_record(const WireJson& record, bool library_item, SendPayloadItem& item) {
  if (!record.is_object()) return;
  auto at = [&](const char* key) -> const WireJson* {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  };
  // An empty name is passed over so that the file name the caller has already put in the item
  // stays.
  if (const WireJson* name = at("name"); name && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    item.name = name->get<std::string>();
  }
  if (const WireJson* text = at("description"); text && text->is_string()) {
    const std::string& description = text->get_ref<const std::string&>();
    // Trimming only decides whether there is any text; what gets stored is the untrimmed
    // description.
    if (!trim_white_space(description).empty()) item.description = description;
  }
  if (const WireJson* tags = at("tags"); tags && tags->is_array()) {
    for (const auto& tag : *tags) {
      if (tag.is_string()) item.tags.push_back(tag.get<std::string>());
    }
  }
  if (!library_item) return;
  // The range test comes before the narrowing cast, since the rating is kept in 8 bits: 255 is
  // taken, while 256, a negative number or a fraction leaves the rating unset.
  if (const WireJson* rating = at("rating"); rating && rating->is_number_unsigned() && rating->get<std::uint64_t>() < 256) {
    item.rating = static_cast<std::uint8_t>(rating->get<std::uint64_t>());
  }
  if (const WireJson* library = at("library"); library && library->is_string()) item.library = library->get<std::string>();
}

}  // namespace

// Optional fields are written as null rather than left out, so each item carries the same keys
// whatever it holds.
WireJson payload_to_wire(const SendPayload& p) {
  WireJson items = WireJson::array();
  for (const auto& i : p.items) {
    // Null and an empty array differ here: null means the item has no segment list at all, an
    // empty array that it has one without entries.
    WireJson segments = nullptr;
    if (i.segments) {
      segments = WireJson::array();
      for (const auto& [s, e] : *i.segments) segments.push_back({{"start_s", s}, {"end_s", e}});
    }
    items.push_back({{"id", i.id},
                     {"path", i.path},
                     {"start_s", number_or_null(i.start_s)},
                     {"end_s", number_or_null(i.end_s)},
                     {"rate", std::isfinite(i.rate) ? WireJson(i.rate) : WireJson(nullptr)},
                     {"name", i.name},
                     {"description", i.description ? WireJson(*i.description) : WireJson(nullptr)},
                     {"tags", i.tags},
                     {"rating", i.rating ? WireJson(*i.rating) : WireJson(nullptr)},
                     {"library", i.library ? WireJson(*i.library) : WireJson(nullptr)},
                     {"segments", segments}});
  }
  return {{"ticket", p.ticket}, {"action", p.action}, {"source", p.source}, {"items", items}, {"options", p.options}};
}

// Measures the serialized text in bytes, not characters, so non-ASCII names weigh more than their
// length suggests. A text exactly at the cap passes.
Result<void, DawCommandError> check_payload_size(const SendPayload& payload) {
  std::string text;
  try {
    // The dump throws when a string is not valid UTF-8, which file paths on Linux may well be. The
    // catch turns that into an Io error instead of letting it leave the function.
    text = payload_to_wire(payload).dump();
  } catch (const std::exception& e) {
    return unexpected(DawCommandError{DawErrorCode::Io, std::string("送り荷を JSON にできません: ") + e.what()});
  }
  if (text.size() > kMaxPayloadBytes) {
    return unexpected(DawCommandError{DawErrorCode::TooLarge,
                                      "送り荷が大きすぎます (" + std::to_string(payload.items.size()) + " 件、" +
                                          std::to_string(text.size()) + " バイト / 上限 " +
                                          std::to_string(kMaxPayloadBytes) + " バイト)"});
  }
  return {};
}

// Works in a fixed order: resolve the items, settle the options, refuse a bad copy folder, then
// fill the items and measure the result. Bad preference values fall back to defaults, whereas a
// failed resolve, a failed folder lookup or an oversized payload ends the send with an error.
Result<SendPayload, DawCommandError> build_send_payload(SoundSource& sounds, const SendRequest& req,
                                                        const json::Json& prefs, const std::string& ticket) {
  if (req.items.empty()) return unexpected(DawCommandError{DawErrorCode::NoItems, "送る項目がありません"});
  auto resolved = sounds.resolve(req.items);
  ORVANE_TRY(resolved);
  double rate = req.rate;
  // Written as a negated comparison so that NaN, which fails every comparison, is caught too.
  // Infinity is greater than 0 and needs the second test.
  if (!(rate > 0) || !std::isfinite(rate)) {
    logging::warn(kLog, "DAW 連携: 速度の値が不正なため 1.0 で送ります rate={}", req.rate);
    rate = 1.0;
  }
  // Stands in for missing or mistyped settings objects. The references below may bind to it, so it
  // has to outlive them.
  const json::Json empty = json::Json::object();
  const json::Json* send_options = member(prefs, "sendOptions");
  const json::Json& so = send_options && send_options->is_object() ? *send_options : empty;
  // The request's own strip settings count only for a whole send, and then replace the stored ones
  // as a block: a key they lack takes its default here, not the stored preference.
  const json::Json* strip = req.whole && req.strip_silence ? &*req.strip_silence : member(prefs, "stripSilence");
  const json::Json& ss = strip && strip->is_object() ? *strip : empty;
  auto text_of = [](const json::Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };

  SendPayload p;
  p.ticket = ticket;
  p.source = req.source == "transport" ? "transport" : "list";
  WireJson& o = p.options;
  o["stack"] = text_of(member(so, "stack")) == "vertical" ? "vertical" : "horizontal";
  const json::Json* advance = member(so, "advanceCursor");
  o["advance_cursor"] = advance && advance->is_boolean() ? advance->get<bool>() : true;
  o["gap_s"] = clamp_0_3600(member(so, "gapS"));
  const std::string copy_dir = trim_white_space(text_of(member(so, "copyDir")));
  o["copy_dir"] = copy_dir;
  const std::string layout = text_of(member(ss, "layout"));
  // Only the two named layouts pass through; an unknown or missing one becomes "keep".
  o["segments_layout"] = layout == "interval" || layout == "close" ? layout : "keep";
  o["segments_gap_s"] = clamp_0_3600(member(ss, "segmentsGapS"));
  auto interval = finite(member(ss, "segmentsIntervalS"));
  // Unlike the gaps, an interval of 0 is not allowed: 0 or -2 gives 1.0, 0.5 stays and 5000 gives
  // 3600.
  o["segments_interval_s"] = interval && *interval > 0 ? std::min(*interval, 3600.0) : 1.0;
  o["host_options"] = WireJson::object();
  auto forbidden = sounds.forbidden_dirs();
  ORVANE_TRY(forbidden);
  // One hit refuses the whole send. An empty copy folder means none is set, so there is nothing to
  // compare.
  if (!copy_dir.empty()) {
    for (const auto& folder : *forbidden) {
      if (path_within(copy_dir, folder)) {
        return unexpected(DawCommandError{
            DawErrorCode::Io,
            "コピー先がライブラリフォルダの中にあるため送りません (設定の「コピー先フォルダ」を変えてください): " + folder});
      }
    }
  }
  o["forbidden_dirs"] = *forbidden;
  if (req.replace_drop) {
    // A count mismatch is only logged; the file names still go out as they came.
    if (req.replace_drop->files.size() != req.items.size()) {
      logging::warn(kLog, "DAW 連携: 置き直しのファイル名と項目の数が合いません files={} items={}",
                    req.replace_drop->files.size(), req.items.size());
    }
    o["replace_drop"] = {{"arm", req.replace_drop->arm}, {"files", req.replace_drop->files}};
  }
  // The records only add to the items. If they can't be read, the map stays empty and each item
  // keeps its id, path, rate, range and file name.
  SoundRecordMap records;
  if (auto read = sounds.records(req.items)) {
    for (const auto& warning : read->warnings) {
      logging::record(logging::Level::Warn, kLog, "DAW 連携: 送る音の付帯情報の一部を読めませんでした", {{"warning", warning}});
    }
    records = std::move(read->records);
  } else {
    logging::record(logging::Level::Warn, kLog, "DAW 連携: 送る音の付帯情報を読めないため、名前以外を空で送ります",
                    {{"error", read.error()}});
  }
  for (size_t k = 0; k < req.items.size(); ++k) {
    const SendItem& in = req.items[k];
    // Paired by index, so resolve has to give one entry for each requested item, in the same
    // order.
    const ResolvedSound& sound = (*resolved)[k];
    SendPayloadItem item;
    item.id = sound.id;
    item.path = sound.path;
    item.rate = rate;
    const auto slash = sound.path.find_last_of('/');
    // "/a/b.wav" gives "b.wav"; a path without a slash is used whole. This must be set before the
    // record is looked up, as a usable record name overwrites it.
    item.name = slash == std::string::npos ? sound.path : sound.path.substr(slash + 1);
    if (auto record = records.find({in.library_id, in.file_id}); record != records.end()) {
      take_record(record->second, in.library_id != 0, item);
    }
    // A range needs both ends, finite, with start at 0 or later and end beyond start: 1.0 to 2.5
    // passes, 1.0 to 1.0 does not.
    const bool valid_range = in.start_s && in.end_s && std::isfinite(*in.start_s) && std::isfinite(*in.end_s) &&
                             *in.end_s > *in.start_s && *in.start_s >= 0;
    if (valid_range) {
      item.start_s = in.start_s;
      item.end_s = in.end_s;
    } else if (in.start_s || in.end_s) {
      logging::warn(kLog, "DAW 連携: 範囲の値が不正なため範囲なしで送ります start={} end={}",
                    in.start_s ? std::to_string(*in.start_s) : "None", in.end_s ? std::to_string(*in.end_s) : "None");
    }
    p.items.push_back(std::move(item));
  }
  // No segments have been set at this point, so they count as null in the measured text. Adding
  // them later makes the payload longer than what was checked here.
  if (auto size = check_payload_size(p); !size) return unexpected(size.error());
  return p;
}

}  // namespace orvane::daw
