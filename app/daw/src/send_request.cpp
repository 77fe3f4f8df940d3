// Reading the front-end's send request strictly.
#include "daw/send.h"

namespace orvane::daw {
namespace {

using json::Json;

// Puts the field name in front of a reader's error, so that the message says which key was at
// fault; a good value passes through unchanged.
template <typename T>
Result<T, std::string> in(const char* key, Result<T, std::string> r) {
  if (!r) return unexpected(std::string(key) + ": " + r.error());
  return r;
}

// Keeps three cases apart: absent or null is a success without a value, a number is a success with
// one, and a value that as_f64 rejects is an error.
Result<std::optional<double>, std::string> optional_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<double>();
  auto v = in(key, json::as_f64(*it));
  ORVANE_TRY(v);
  return std::optional<double>(*v);
}

// Both ids are required, while either end of the range may be missing. Whether the two ends make
// sense together is not judged here: a reversed range parses and is dropped later by
// build_send_payload.
Result<SendItem, std::string> parse_item(const Json& v) {
  if (!v.is_object()) return unexpected(std::string("items: expected an object"));
  SendItem item;
  for (const char* key : {"libraryId", "fileId"}) {
    auto it = v.find(key);
    if (it == v.end()) return unexpected(std::string("missing field `") + key + "`");
    auto n = in(key, json::as_u32(*it));
    ORVANE_TRY(n);
    (std::string(key) == "libraryId" ? item.library_id : item.file_id) = *n;
  }
  auto s = optional_number(v, "startS");
  ORVANE_TRY(s);
  auto e = optional_number(v, "endS");
  ORVANE_TRY(e);
  item.start_s = *s;
  item.end_s = *e;
  return item;
}

}  // namespace

// Stops at the first problem and returns its message, so a request is taken whole or not at all.
// Keys that are not looked up are ignored. An empty items array is accepted here and refused by
// build_send_payload.
Result<SendRequest, std::string> parse_send_request(const Json& req) {
  if (!req.is_object()) return unexpected(std::string("expected an object"));
  SendRequest r;
  auto items = req.find("items");
  if (items == req.end()) return unexpected(std::string("missing field `items`"));
  if (!items->is_array()) return unexpected(std::string("items: expected an array"));
  for (const auto& element : *items) {
    auto item = parse_item(element);
    ORVANE_TRY(item);
    r.items.push_back(*item);
  }
  auto rate = req.find("rate");
  if (rate == req.end()) return unexpected(std::string("missing field `rate`"));
  auto rate_value = in("rate", json::as_f64(*rate));
  ORVANE_TRY(rate_value);
  r.rate = *rate_value;
  // Only an absent key keeps the default. A null is handed to as_bool like any other value, unlike
  // the optional fields below, where null counts as absent.
  if (auto it = req.find("whole"); it != req.end()) {
    auto b = in("whole", json::as_bool(*it));
    ORVANE_TRY(b);
    r.whole = *b;
  }
  if (auto it = req.find("stripSilence"); it != req.end() && !it->is_null()) {
    if (!it->is_object()) return unexpected(std::string("stripSilence: expected an object"));
    // Kept as raw JSON; only its being an object is checked here. The single settings are read and
    // defaulted where they are used.
    r.strip_silence = *it;
  }
  for (const char* key : {"jobId", "host"}) {
    auto it = req.find(key);
    if (it == req.end() || it->is_null()) continue;
    auto s = in(key, json::as_string(*it));
    ORVANE_TRY(s);
    (std::string(key) == "jobId" ? r.job_id : r.host) = *s;
  }
  if (auto it = req.find("source"); it != req.end()) {
    auto s = in("source", json::as_string(*it));
    ORVANE_TRY(s);
    // An unknown source is an error, not a fallback to "list", so a misspelt value shows up at
    // once.
    if (*s != "list" && *s != "transport") {
      return unexpected("source: unknown variant `" + *s + "`, expected `list` or `transport`");
    }
    r.source = *s;
  }
  if (auto it = req.find("replaceDrop"); it != req.end() && !it->is_null()) {
    if (!it->is_object()) return unexpected(std::string("replaceDrop: expected an object"));
    ReplaceDropRequest drop;
    auto arm = it->find("arm");
    auto files = it->find("files");
    // The block is optional, but once present it needs both parts. The number of files is not
    // compared with the number of items here.
    if (arm == it->end() || files == it->end()) return unexpected(std::string("replaceDrop: missing `arm` or `files`"));
    auto a = in("replaceDrop.arm", json::as_string(*arm));
    ORVANE_TRY(a);
    drop.arm = *a;
    if (!files->is_array()) return unexpected(std::string("replaceDrop.files: expected an array"));
    for (const auto& f : *files) {
      auto s = in("replaceDrop.files", json::as_string(f));
      ORVANE_TRY(s);
      drop.files.push_back(*s);
    }
    r.replace_drop = std::move(drop);
  }
  return r;
}

}  // namespace orvane::daw
