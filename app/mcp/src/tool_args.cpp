// Typed reads of tool arguments with serde-like messages.
#include "mcp/tool_args.h"

#include <algorithm>

#include "base/quoted_value.h"

namespace orvane::mcp {
namespace {

// Integers are tested before floats, and signed and unsigned ones read alike. A string is
// shortened by `quoted_value` first and then dumped as JSON, which adds the quotes and escapes
// control characters.
std::string kind_of(const json::Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
  if (v.is_number_integer()) return "integer `" + v.dump() + "`";
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_string()) return "string " + json::Json(quoted_value(v.get_ref<const std::string&>())).dump();
  if (v.is_array()) return "a sequence";
  return "a map";
}

// The reader's text for a value of the wrong type. A string too long to quote
// whole is cut to its head, and the text then names the field, which the
// head alone may no longer make plain.
std::string invalid_type(const json::Json& v, std::string_view expected, std::string_view field = {}) {
  std::string text = "invalid type: " + kind_of(v) + ", expected " + std::string(expected);
  if (!field.empty() && v.is_string() && quoted_value_is_cut(v.get_ref<const std::string&>()))
    text += " (field `" + quoted_value(field) + "`)";
  return text;
}

// Absent and null both succeed with an empty optional; only a present value can fail. With `max`
// 255, 7 is read, 300 and -1 give "invalid value", and 1.5 or "7" give "invalid type".
template <typename T>
Result<std::optional<T>, std::string> optional_unsigned(const json::Json* v, std::uint64_t max,
                                                        std::string_view expected, std::string_view field) {
  if (!v || v->is_null()) return std::optional<T>{};
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    // The bound is checked before the cast, which would otherwise wrap silently: 300 would become
    // 44 in a u8.
    if (n > max) return unexpected("invalid value: integer `" + v->dump() + "`, expected " + std::string(expected));
    return std::optional<T>(static_cast<T>(n));
  }
  // A document built in memory holds small whole numbers as signed values.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    auto n = static_cast<std::uint64_t>(v->get<std::int64_t>());
    if (n > max) return unexpected("invalid value: integer `" + v->dump() + "`, expected " + std::string(expected));
    return std::optional<T>(static_cast<T>(n));
  }
  // Only negative integers are left here. Their type is right and their value is not, hence the
  // different wording from the line below.
  if (v->is_number_integer())
    return unexpected("invalid value: integer `" + v->dump() + "`, expected " + std::string(expected));
  return unexpected(invalid_type(*v, expected, field));
}

// One list entry as an unsigned integer of at most `max`.
template <typename T>
Result<T, std::string> unsigned_entry(const json::Json& v, std::uint64_t max, std::string_view expected,
                                      std::string_view field) {
  auto one = optional_unsigned<T>(&v, max, expected, field);
  ORVANE_TRY(one);
  // `optional_unsigned` takes null for an absent field, but a list entry cannot be absent, so `[1,
  // null]` is refused as a wrong type.
  if (!*one) return unexpected(invalid_type(v, expected, field));
  return **one;
}

// The first bad entry fails the whole list, so no partial list is returned. An empty array gives
// an empty list, which stays distinct from the empty optional of an absent field. `expected`
// describes one entry, not the list.
template <typename T>
Result<std::optional<std::vector<T>>, std::string> optional_unsigned_list(const json::Json* v, std::uint64_t max,
                                                                          std::string_view expected,
                                                                          std::string_view field) {
  if (!v || v->is_null()) return std::optional<std::vector<T>>{};
  if (!v->is_array()) return unexpected(invalid_type(*v, "a sequence", field));
  std::vector<T> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto n = unsigned_entry<T>(e, max, expected, field);
    ORVANE_TRY(n);
    out.push_back(*n);
  }
  return std::optional<std::vector<T>>(std::move(out));
}

// A signed 64-bit integer; fractions and values past its range fail.
Result<std::optional<std::int64_t>, std::string> optional_signed(const json::Json* v, std::string_view field) {
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  // Values above the signed range are stored as unsigned, and `get<std::int64_t>` would turn
  // 9223372036854775808 into a negative number, so they are refused before the read below.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return unexpected("invalid value: integer `" + v->dump() + "`, expected i64");
  if (v->is_number_integer()) return std::optional<std::int64_t>(v->get<std::int64_t>());
  return unexpected(invalid_type(*v, "i64", field));
}

}  // namespace

namespace {

// The decoder's words for a key a record does not declare.
std::string unknown_field_text(const std::string& key, const json::Json& declared) {
  // The wording follows the number of declared names: "expected `a`", "expected `a` or `b`",
  // "expected one of `a`, `b`, `c`". `declared` is a schema's `properties` object, of which only
  // the keys are used.
  std::string text = "unknown field `" + quoted_value(key) + "`, ";
  if (declared.empty()) return text + "there are no fields";
  std::vector<std::string> names;
  for (const auto& [name, field] : declared.items()) names.push_back("`" + name + "`");
  if (names.size() == 1) return text + "expected " + names[0];
  if (names.size() == 2) return text + "expected " + names[0] + " or " + names[1];
  text += "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text;
}

// A "#/$defs/<name>" reference followed once; anything else as it is.
const json::Json* resolved(const json::Json& root, const json::Json& node) {
  // `find` on a node that is no object returns `end()`, so such a node comes back as it is and
  // callers test `is_object` themselves. A null result means the reference points outside `$defs`
  // or names no entry there; callers then have no schema to check against.
  auto ref = node.find("$ref");
  if (ref == node.end() || !ref->is_string()) return &node;
  const std::string text = ref->get<std::string>();
  constexpr std::string_view kDefs = "#/$defs/";
  if (!text.starts_with(kDefs)) return nullptr;
  auto defs = root.find("$defs");
  if (defs == root.end() || !defs->is_object()) return nullptr;
  auto def = defs->find(text.substr(kDefs.size()));
  return def == defs->end() ? nullptr : &*def;
}

// Only a literal `false` closes a record. A missing keyword, `true` or a schema in its place
// leaves it open to other keys.
bool closed(const json::Json& node) {
  auto it = node.find("additionalProperties");
  return it != node.end() && *it == json::Json(false);
}

std::string_view kind_name(const json::Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  // Has to come before `is_number`, which is true for integers as well.
  if (v.is_number_integer()) return "integer";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

// `type` is one name or a list such as `["string", "null"]`. An integer satisfies "number", but a
// fractional value does not satisfy "integer".
bool type_admits(const json::Json& type, std::string_view kind) {
  auto one = [kind](const json::Json& t) {
    return t.is_string() && (t == kind || (kind == "integer" && t == "number"));
  };
  if (type.is_array()) return std::any_of(type.begin(), type.end(), one);
  return one(type);
}

// Whether `value` may be an instance of a choice's branch: the branch's type
// admits it, and every key the branch pins to one value (`const`, as a tag
// does) holds that value where `value` carries it. Only such branches are
// searched, so a tagged record is held to its own variant's keys.
bool may_be(const json::Json& root, const json::Json& branch, const json::Json& value) {
  const json::Json* b = resolved(root, branch);
  if (!b || !b->is_object()) return false;
  // A branch that states no type is not ruled out here.
  if (auto type = b->find("type"); type != b->end() && !type_admits(*type, kind_name(value))) return false;
  auto props = b->find("properties");
  if (!value.is_object() || props == b->end() || !props->is_object()) return true;
  for (const auto& [key, field] : props->items()) {
    auto pinned = field.find("const");
    if (pinned == field.end()) continue;
    auto given = value.find(key);
    // A missing tag does not rule the branch out; only a different one does. `{"op": "add"}` fails
    // a branch that pins `op` to "remove", while `{}` passes both.
    if (given != value.end() && *given != *pinned) return false;
  }
  return true;
}

// The first key of `value`, at any depth, that a closed record of `node` does
// not declare, named by where it is ("ops[1].takeTop"): `at` is the path of
// `value`, empty at the top.
std::optional<std::string> first_undeclared(const json::Json& root, const json::Json& node, const json::Json& value,
                                            int depth, const std::string& at = {}) {
  // A schema may refer back to itself, and a choice recurses without going deeper into the value,
  // so the depth needs its own bound. Whatever lies past it goes unreported.
  if (depth > 32) return std::nullopt;
  const json::Json* n = resolved(root, node);
  if (!n || !n->is_object()) return std::nullopt;
  // A choice does not replace the node's own keywords: once it raises no complaint, the properties
  // or items below are checked too.
  for (const char* choice : {"anyOf", "oneOf"}) {
    auto branches = n->find(choice);
    if (branches == n->end() || !branches->is_array()) continue;
    // The value stands when one branch it may be takes all its keys; else
    // the first such branch's complaint is the one told.
    std::optional<std::string> first;
    bool taken = false;
    for (const auto& branch : *branches) {
      if (taken || !may_be(root, branch, value)) continue;
      auto found = first_undeclared(root, branch, value, depth + 1, at);
      if (!found) taken = true;
      else if (!first) first = std::move(found);
    }
    // When no branch may hold the value, `first` is empty and nothing is told here; a value of the
    // wrong type is left to the typed readers.
    if (!taken && first) return first;
  }
  if (value.is_object()) {
    auto props = n->find("properties");
    if (props == n->end() || !props->is_object()) return std::nullopt;
    for (const auto& [key, inner] : value.items()) {
      auto field = props->find(key);
      const std::string path = at.empty() ? key : at + "." + key;
      if (field == props->end()) {
        // In an open record an unknown key is skipped together with everything under it, since no
        // schema describes its value.
        if (closed(*n)) return unknown_field_text(path, *props);
        continue;
      }
      if (auto found = first_undeclared(root, *field, inner, depth + 1, path)) return found;
    }
  } else if (value.is_array()) {
    auto items = n->find("items");
    if (items == n->end()) return std::nullopt;
    // One `items` schema serves every entry. For entry 1 of "ops" the path becomes "ops[1]", and a
    // key found inside it adds ".takeTop".
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto found = first_undeclared(root, *items, value[i], depth + 1, at + "[" + std::to_string(i) + "]"))
        return found;
  }
  return std::nullopt;
}

}  // namespace

// An open top level turns the whole check off, closed records further down included. The schema is
// passed on twice, as the root that `$defs` references are looked up in and as the node to start
// from. Arguments that are not an object are left to `ArgReader`, which has its own text for them.
std::optional<std::string> undeclared_field(const json::Json& schema, const json::Json* arguments) {
  if (!closed(schema)) return std::nullopt;
  if (!arguments || !arguments->is_object()) return std::nullopt;
  return first_undeclared(schema, schema, *arguments, 0);
}

// The reader keeps a pointer and copies nothing, so the document must outlive it and every reader
// taken from it. Null arguments count as none given. For any other non-object each field reads as
// absent, so `shape_error_` is what holds the real cause.
ArgReader::ArgReader(const json::Json* args) : args_(args) {
  if (args_ && args_->is_null()) args_ = nullptr;
  if (args_ && !args_->is_object()) shape_error_ = invalid_type(*args_, "a map");
}

namespace {
// The innermost live log of this thread, or null. Reads made on another thread are not noted in
// it.
thread_local FieldReadLog* active_read_log = nullptr;
}  // namespace

// Logs nest as a stack through `previous_`, so they must be destroyed in the reverse order of
// their creation, as scoped locals are. While an inner log lives it alone receives names; they are
// not passed on to the outer one.
FieldReadLog::FieldReadLog() : previous_(active_read_log) { active_read_log = this; }
FieldReadLog::~FieldReadLog() { active_read_log = previous_; }
// Takes the current log away for the lifetime of this object and puts it back afterwards, so reads
// in between leave no trace in it.
FieldReadLog::Paused::Paused() : paused_(active_read_log) { active_read_log = nullptr; }
FieldReadLog::Paused::~Paused() { active_read_log = paused_; }
void FieldReadLog::note(std::string_view name) {
  if (active_read_log) active_read_log->names_.emplace(name);
}

// The name is noted before the lookup, so a field that was asked for but not given counts as read
// too. The result points into the document. An explicit null comes back as a pointer to a null
// value, not as nullptr, which is why callers test for both.
const json::Json* ArgReader::find(std::string_view name) const {
  FieldReadLog::note(name);
  if (!args_ || !args_->is_object()) return nullptr;
  auto it = args_->find(std::string(name));
  return it == args_->end() ? nullptr : &*it;
}

// The one reader here that fails on an absent field. An empty string counts as given.
Result<std::string, std::string> ArgReader::text(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return unexpected("missing field `" + std::string(name) + "`");  // null reads as absent
  if (!v->is_string()) return unexpected(invalid_type(*v, "a string", name));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> ArgReader::optional_text(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(invalid_type(*v, "a string", name));
  return std::optional<std::string>(v->get<std::string>());
}

// Nothing is converted: 1 and "true" are refused as wrong types.
Result<std::optional<bool>, std::string> ArgReader::optional_bool(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return unexpected(invalid_type(*v, "a boolean", name));
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<std::uint8_t>, std::string> ArgReader::optional_u8(std::string_view name) const {
  return optional_unsigned<std::uint8_t>(find(name), 255, "u8", name);
}

Result<std::optional<std::uint32_t>, std::string> ArgReader::optional_u32(std::string_view name) const {
  return optional_unsigned<std::uint32_t>(find(name), 0xFFFFFFFFull, "u32", name);
}

Result<std::optional<std::int64_t>, std::string> ArgReader::optional_i64(std::string_view name) const {
  return optional_signed(find(name), name);
}

// Integers are accepted and widened, so 3 reads as 3.0; beyond 2^53 a double may no longer hold
// the exact value.
Result<std::optional<double>, std::string> ArgReader::optional_number(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<double>{};
  if (!v->is_number()) return unexpected(invalid_type(*v, "f64", name));
  return std::optional<double>(v->get<double>());
}

Result<std::optional<std::vector<std::string>>, std::string> ArgReader::optional_text_list(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::vector<std::string>>{};
  if (!v->is_array()) return unexpected(invalid_type(*v, "a sequence", name));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // Null is no string, so a null entry is refused here without a test of its own.
    if (!e.is_string()) return unexpected(invalid_type(e, "a string", name));
    out.push_back(e.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

Result<std::optional<std::vector<std::uint8_t>>, std::string> ArgReader::optional_u8_list(std::string_view name) const {
  return optional_unsigned_list<std::uint8_t>(find(name), 255, "u8", name);
}

Result<std::optional<std::vector<std::uint32_t>>, std::string> ArgReader::optional_u32_list(std::string_view name) const {
  return optional_unsigned_list<std::uint32_t>(find(name), 0xFFFFFFFFull, "u32", name);
}

Result<std::optional<std::vector<std::int64_t>>, std::string> ArgReader::optional_i64_list(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::vector<std::int64_t>>{};
  if (!v->is_array()) return unexpected(invalid_type(*v, "a sequence", name));
  std::vector<std::int64_t> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto n = optional_signed(&e, name);
    ORVANE_TRY(n);
    // `optional_signed` reports a null entry as absent, which a list has no place for.
    if (!*n) return unexpected(invalid_type(e, "i64", name));
    out.push_back(**n);
  }
  return std::optional<std::vector<std::int64_t>>(std::move(out));
}

// The one typeless read: it cannot fail, and it returns a copy that does not depend on the
// document's lifetime.
std::optional<json::Json> ArgReader::optional_any(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

// The nested reader points into the same document. Its reads go to the same log under their bare
// names, without the name of the record they belong to.
Result<std::optional<ArgReader>, std::string> ArgReader::optional_record(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<ArgReader>{};
  if (!v->is_object()) return unexpected(invalid_type(*v, "a map", name));
  return std::optional<ArgReader>(ArgReader(v));
}

Result<std::optional<std::vector<ArgReader>>, std::string> ArgReader::optional_record_list(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::vector<ArgReader>>{};
  if (!v->is_array()) return unexpected(invalid_type(*v, "a sequence", name));
  std::vector<ArgReader> out;
  for (const auto& e : *v) {
    // Null entries are refused as well, so each reader in the list stands on a real object.
    if (!e.is_object()) return unexpected(invalid_type(e, "a map", name));
    out.emplace_back(&e);
  }
  return std::optional<std::vector<ArgReader>>(std::move(out));
}

}  // namespace orvane::mcp
