/*
 * Checks the text of a request and writes the text of replies. check_request parses once with a
 * callback that enforces depth and unique keys, then tests the version before the op and the op
 * before its fields, so a peer with another version learns that first. Failures become finished
 * reply texts through bad and error_reply, which end in write_reply like the other replies. When
 * the text is not JSON, a second parse finds the faulty token so that the message can quote just
 * its start.
 */
#include "protocol/protocol.h"

#include <set>
#include <vector>

#include "state.h"
#include "utf8.h"

namespace orvane::reaper {
namespace {

constexpr int kMaxDepth = 256;

std::string bad(const std::string& message) { return error_reply(ErrorCode::BadRequest, message); }

// Reads the text again without building anything, for the exact token the
// reader stopped in (its description alone cannot tell where a token that
// holds quotes ends). The description quotes that token whole, and a broken
// line may be one token of megabytes: only its start is quoted back.
class FaultToken final : public Json::json_sax_t {
 public:
  // Stays empty when the second reading meets no error.
  std::optional<std::string> token;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Every other callback returns true to keep reading; this one stores the token and returns false
  // to stop.
  bool parse_error(std::size_t, const std::string& last_token, const Json::exception&) override {
    token = last_token;
    return false;
  }
};

// Swaps the whole token in the parser's description for its shortened start and keeps the words on
// both sides. If the marker is absent, or the token found does not stand right after it, the
// description is returned unchanged.
std::string not_json_text(const std::string& text, const std::string& description) {
  static constexpr std::string_view kLastRead = "; last read: '";
  const size_t at = description.find(kLastRead);
  if (at == std::string::npos) return description;
  FaultToken fault;
  (void)Json::sax_parse(text, &fault);
  const size_t from = at + kLastRead.size();
  if (!fault.token || description.compare(from, fault.token->size(), *fault.token) != 0) return description;
  return description.substr(0, from) + quoted_start(*fault.token) + description.substr(from + fault.token->size());
}

// Decodes one UTF-8 code point at i; false on a malformed sequence.
bool next_code_point(const std::string& s, size_t& i, std::uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of continuation bytes, each adding six bits. For E3 81 82 the
  // lead leaves 3 with two to follow: 3 becomes 0xC1 after 81, then 0x3042 after 82.
  int extra = 0;
  if (b < 0x80) { cp = b; extra = 0; }
  else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
  else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
  else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
  else return false;
  // The last continuation byte, at i + extra, must lie inside the string; a sequence cut off at
  // the end is malformed.
  if (i + extra >= s.size() && extra > 0) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  // i moves only on success, to the start of the next code point.
  i += extra + 1;
  return true;
}

// Absent, non-integer and out-of-range values all give an empty result. A fraction such as 3.0 is
// stored as a float and is refused too.
std::optional<std::int32_t> int32_field(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values. The range check comes
  // before the cast: 2147483648 is refused rather than turned into a negative coordinate.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > 2147483647ULL) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  return std::nullopt;
}

}  // namespace

const char* error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadRequest: return "bad_request";
    case ErrorCode::UnsupportedVersion: return "unsupported_version";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::ForbiddenDestination: return "forbidden_destination";
    case ErrorCode::HostError: return "host_error";
    case ErrorCode::Internal: return "internal";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new code is not handled.
  return "internal";
}

std::string write_reply(const Json& reply) {
  // -1 means no line breaks or indentation, which keeps a reply on one line. false writes
  // non-ASCII characters as they are. The replace handler matters because paths may hold bytes
  // that are not UTF-8, and the default handler would throw on them.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_reply(ErrorCode code, const std::string& message) {
  return write_reply(Json{{"code", error_code_name(code)}, {"message", message}, {"ok", false}});
}

std::string busy_reply(const std::string& message) { return error_reply(ErrorCode::Busy, message); }

std::optional<std::string> api_missing_reply() {
  const std::string* missing = extension_state().missing_api_name.get();
  if (!missing) return std::nullopt;
  return error_reply(ErrorCode::HostError, too_old_text(*missing));
}

bool is_valid_arm_name(const std::string& name) {
  // The limit counts bytes, not characters: 85 characters of three bytes make 255 and pass, 86
  // make 258 and fail.
  if (name.empty() || name.size() > 256) return false;
  for (size_t i = 0; i < name.size();) {
    // Whole code points are tested, not bytes: C2 85 is the control character 133 and is refused,
    // while the same byte 85 inside a longer character is harmless.
    std::uint32_t cp = 0;
    if (!next_code_point(name, i, cp)) return false;
    if (cp < 32 || (cp >= 127 && cp <= 159)) return false;
  }
  return true;
}

std::variant<ParsedRequest, std::string> check_request(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Json request;
  try {
    // A depth cap keeps a hostile nesting from exhausting the stack. A key
    // given twice is refused, never read as its last value: the peer and the
    // extension would disagree on what was asked.
    std::vector<std::set<std::string>> keys_of_open_objects;
    // The callback runs during parsing, so a bad request is abandoned at the first fault instead
    // of being built in full. Its exceptions are not parse_error and so land in the second catch.
    request = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth > kMaxDepth) throw std::runtime_error("nesting deeper than " + std::to_string(kMaxDepth));
      // One key set per open object, innermost last: {"a":{"a":1}} is fine because the two keys
      // fall in different sets, {"a":1,"a":2} is refused. The set is pushed at the object's start,
      // so back() exists whenever a key arrives.
      if (event == Json::parse_event_t::object_start) keys_of_open_objects.emplace_back();
      if (event == Json::parse_event_t::object_end) keys_of_open_objects.pop_back();
      if (event == Json::parse_event_t::key && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second)
        throw std::runtime_error("duplicate key \"" + quoted_start(parsed.get<std::string>()) + "\"");
      // Returning false would silently drop the value from the result.
      return true;
    });
  } catch (const Json::parse_error& e) {
    return bad("not JSON: " + not_json_text(text, e.what()));
  } catch (const std::exception& e) {
    return bad(std::string("not JSON: ") + e.what());
  }
  if (!request.is_object()) return bad("the request must be a JSON object");
  auto v = request.find("v");
  // A negative, fractional or non-numeric version is treated like a missing one. Once this passes,
  // the unsigned read below cannot wrap.
  if (v == request.end() || !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) {
    return bad("missing protocol version \"v\"");
  }
  const auto version = v->get<std::uint64_t>();
  if (version != 1) {
    return error_reply(ErrorCode::UnsupportedVersion,
                       "protocol version " + std::to_string(version) +
                           " is not supported (this extension speaks 1); update the Orvane REAPER extension");
  }
  auto op_it = request.find("op");
  if (op_it == request.end() || !op_it->is_string()) return bad("missing \"op\"");
  const std::string op = op_it->get<std::string>();
  if (op == "hello") {
    HelloRequest r;
    // A launcher of another type is ignored rather than refused; whether the path is absolute is
    // left to hello.
    if (auto it = request.find("orvane_cli"); it != request.end() && it->is_string()) r.launcher = it->get<std::string>();
    return ParsedRequest(r);
  }
  if (op == "send") {
    auto it = request.find("payload");
    if (it == request.end() || !it->is_object()) return bad("send needs a \"payload\" object");
    return ParsedRequest(SendRequest{*it});
  }
  if (op == "drop_arm") {
    DropArmRequest r;
    // A null arm or null items counts as not given; any other wrong type is refused.
    if (auto it = request.find("arm"); it != request.end() && !it->is_null()) {
      if (!it->is_string() || !is_valid_arm_name(it->get<std::string>())) {
        return bad("drop_arm \"arm\" must be a short non-empty string");
      }
      r.arm = it->get<std::string>();
    }
    if (auto it = request.find("items"); it != request.end() && !it->is_null()) {
      if (!it->is_array()) return bad("drop_arm \"items\" must be an array");
      // Only the outer array is checked here; its elements are passed on as they are.
      r.items = it->get<std::vector<Json>>();
    }
    // Passed on with whatever type it has.
    if (auto it = request.find("options"); it != request.end()) r.options = *it;
    return ParsedRequest(r);
  }
  if (op == "drop_copies" || op == "drop_disarm") {
    auto it = request.find("arm");
    if (it == request.end() || !it->is_string()) return bad(op + " needs an \"arm\" string");
    if (op == "drop_copies") return ParsedRequest(DropCopiesRequest{it->get<std::string>()});
    return ParsedRequest(DropDisarmRequest{it->get<std::string>()});
  }
  if (op == "drop_point_class") {
    auto x = int32_field(request, "x");
    auto y = int32_field(request, "y");
    if (!x || !y) return bad("drop_point_class needs integer \"x\" and \"y\"");
    return ParsedRequest(DropPointClassRequest{*x, *y});
  }
  // Any op with this prefix is accepted, with the whole request attached, because whether test
  // operations are enabled is decided in dispatch_request.
  if (op.size() >= 5 && op.compare(0, 5, "test_") == 0) return ParsedRequest(TestRequest{request});
  return bad("unknown op \"" + quoted_start(op) + "\"");
}

}  // namespace orvane::reaper
