/*
 * Checks settings that arrive as JSON and copies them into new objects that hold only known keys
 * of the expected type. Unknown keys are dropped, and the first wrong type ends the reading with
 * an error that names the key. read_daw_prefs also folds the top-level reaperResourceDir into the
 * reaper host entry, so the result has one place for that folder.
 */
#include "daw/prefs.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "text_rules.h"

namespace orvane::daw {
namespace {

using json::Json;
enum class Kind { Text, Number, Boolean };

struct Member {
  const char* key;
  Kind kind;
};

Result<void, std::string> copy_members(const Json& from, Json& to, std::initializer_list<Member> members,
                                       const std::string& where) {
  for (const auto& m : members) {
    auto it = from.find(m.key);
    // A missing or null member is skipped without an error, so callers must test the result with
    // contains.
    if (it == from.end() || it->is_null()) continue;
    const bool fits = m.kind == Kind::Text ? it->is_string() : m.kind == Kind::Number ? it->is_number() : it->is_boolean();
    if (!fits) {
      const char* wanted = m.kind == Kind::Text ? "a string" : m.kind == Kind::Number ? "a number" : "a boolean";
      return unexpected(where + m.key + ": expected " + wanted);
    }
    if (m.kind == Kind::Number) {
      // The shortest text that reads back as the same double: 2, not 2.0.
      const double v = it->get<double>();
      // Below 2^53 a whole double converts to int64 exactly: 2.0 is stored as 2, while 0.5 and
      // larger values stay doubles.
      if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15) {
        to[m.key] = static_cast<std::int64_t>(v);
      } else {
        to[m.key] = v;
      }
    } else {
      to[m.key] = *it;
    }
  }
  return {};
}

// Null reads as an empty object; another non-object is an error. The dot added to where gives
// messages such as "stripSilence.layout: expected a string".
Result<Json, std::string> read_object(const Json& value, std::initializer_list<Member> members, const std::string& where) {
  Json out = Json::object();
  if (value.is_null()) return out;
  if (!value.is_object()) return unexpected(where + ": expected an object");
  if (auto copied = copy_members(value, out, members, where + "."); !copied) return unexpected(copied.error());
  return out;
}

}  // namespace

Result<Json, std::string> read_strip_silence(const Json& value) {
  return read_object(value,
                     {{"thresholdDb", Kind::Number}, {"minSilenceMs", Kind::Number}, {"padPreMs", Kind::Number},
                      {"padPostMs", Kind::Number}, {"layout", Kind::Text}, {"segmentsGapS", Kind::Number},
                      {"segmentsIntervalS", Kind::Number}},
                     "stripSilence");
}

Result<Json, std::string> read_daw_prefs(const Json& value) {
  if (!value.is_object()) return unexpected(std::string("expected an object"));
  Json out = Json::object();
  std::map<std::string, Json> hosts;  // written in ascending byte order of the ids
  if (auto it = value.find("hosts"); it != value.end()) {
    if (!it->is_object()) return unexpected(std::string("hosts: expected an object"));
    for (auto h = it->begin(); h != it->end(); ++h) {
      // Unlike a null member, a null host entry is an error. An entry without configDir is kept as
      // an empty object.
      if (!h->is_object()) return unexpected("hosts." + h.key() + ": expected an object");
      Json entry = Json::object();
      if (auto copied = copy_members(*h, entry, {{"configDir", Kind::Text}}, "hosts." + h.key() + "."); !copied) {
        return unexpected(copied.error());
      }
      hosts[h.key()] = entry;
    }
  }
  Json top = Json::object();
  if (auto copied = copy_members(value, top, {{"sendTarget", Kind::Text}, {"reaperResourceDir", Kind::Text}, {"wholeSendDialog", Kind::Boolean}}, "");
      !copied) {
    return unexpected(copied.error());
  }
  if (top.contains("reaperResourceDir")) {
    const std::string legacy = trim_white_space(top["reaperResourceDir"].get<std::string>());
    if (!legacy.empty()) {
      // With no reaper host yet, the lookup creates a null entry, which the next line turns into
      // an object.
      auto& reaper = hosts["reaper"];
      if (!reaper.is_object()) reaper = Json::object();
      // A blank configDir counts as unset. With reaperResourceDir " /r " an empty configDir
      // becomes "/r", while "/a" stays "/a".
      const bool set = reaper.contains("configDir") && !trim_white_space(reaper["configDir"].get<std::string>()).empty();
      if (!set) reaper["configDir"] = legacy;
    }
  }
  if (!hosts.empty()) {
    Json h = Json::object();
    for (const auto& [id, entry] : hosts) h[id] = entry;
    out["hosts"] = h;
  }
  // From here on only checked values are copied; reaperResourceDir itself is left out, as hosts
  // now carries it.
  if (top.contains("sendTarget")) out["sendTarget"] = top["sendTarget"];
  // A null sendOptions is left out of the result instead of becoming an empty object.
  if (auto it = value.find("sendOptions"); it != value.end() && !it->is_null()) {
    auto options = read_object(*it,
                               {{"stack", Kind::Text}, {"advanceCursor", Kind::Boolean}, {"gapS", Kind::Number},
                                {"copyDir", Kind::Text}, {"focusReaper", Kind::Boolean}},
                               "sendOptions");
    ORVANE_TRY(options);
    out["sendOptions"] = *options;
  }
  if (auto it = value.find("stripSilence"); it != value.end() && !it->is_null()) {
    auto strip = read_strip_silence(*it);
    ORVANE_TRY(strip);
    out["stripSilence"] = *strip;
  }
  if (top.contains("wholeSendDialog")) out["wholeSendDialog"] = top["wholeSendDialog"];
  return out;
}

}  // namespace orvane::daw
