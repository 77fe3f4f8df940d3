#pragma once
// A tool's arguments written once: each row names a field, its JSON type,
// whether it is required, its description, and the member of the tool's
// arguments struct it fills. The published schema and the decoder are both
// made from the rows, so they cannot disagree.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "mcp/tool_args.h"
#include "schema_fields.h"
#include "scope_index_refs.h"

namespace orvane::mcp_tools {

// How a value of type T is published and read.
template <typename T>
struct ArgKind;
template <>
struct ArgKind<std::string> {
  static schema::Node node() { return schema::text(); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_text(n); }
  static constexpr std::string_view expected = "a string";
};
template <>
struct ArgKind<std::uint8_t> {
  static schema::Node node() { return schema::u8(); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_u8(n); }
  static constexpr std::string_view expected = "u8";
};
template <>
struct ArgKind<std::uint32_t> {
  static schema::Node node() { return schema::u32(); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_u32(n); }
  static constexpr std::string_view expected = "u32";
};
template <>
struct ArgKind<double> {
  static schema::Node node() { return schema::number(); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_number(n); }
  static constexpr std::string_view expected = "f64";
};
template <>
struct ArgKind<bool> {
  static schema::Node node() { return schema::boolean(); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_bool(n); }
  static constexpr std::string_view expected = "a boolean";
};
template <>
struct ArgKind<std::vector<std::string>> {
  static schema::Node node() { return schema::list(schema::text()); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_text_list(n); }
  static constexpr std::string_view expected = "a sequence";
};
template <>
struct ArgKind<std::vector<std::uint8_t>> {
  static schema::Node node() { return schema::list(schema::u8()); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_u8_list(n); }
  static constexpr std::string_view expected = "a sequence";
};
template <>
struct ArgKind<std::vector<std::uint32_t>> {
  static schema::Node node() { return schema::list(schema::u32()); }
  static auto read(const mcp::ArgReader& r, std::string_view n) { return r.optional_u32_list(n); }
  static constexpr std::string_view expected = "a sequence";
};

// A null where the field's schema takes none: named, since an optional field
// given null is easily one of several.
inline std::string null_refused(std::string_view field, std::string_view expected) {
  return "invalid type: null, expected " + std::string(expected) + " (field `" + std::string(field) + "`)";
}

template <typename Args>
class ArgTable {
 public:
  // Reads its fields into the arguments; the text of the first problem on failure.
  using Read = std::function<Result<void, std::string>(const mcp::ArgReader&, Args&)>;

  ArgTable(std::string record, std::string description, std::vector<schema::Record> defs = {})
      : record_{std::move(record), std::move(description), {}}, defs_(std::move(defs)) {}

  // Required: missing is refused, and null, which reads as absent, with it.
  template <typename T>
  ArgTable& req(std::string name, T Args::*member, std::string description) {
    std::string key = name;
    record_.fields.push_back(schema::req(std::move(name), ArgKind<T>::node(), std::move(description)));
    reads_.push_back([key, member](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto value = ArgKind<T>::read(r, key);
      ORVANE_TRY(value);
      if (!*value) return unexpected("missing field `" + key + "`");
      a.*member = std::move(**value);
      return {};
    });
    return *this;
  }

  // Optional, published as nullable with `"default": null`; absent or null
  // leaves the member empty.
  template <typename T>
  ArgTable& opt(std::string name, std::optional<T> Args::*member, std::string description) {
    std::string key = name;
    record_.fields.push_back(schema::opt(std::move(name), ArgKind<T>::node(), std::move(description)));
    reads_.push_back([key, member](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto value = ArgKind<T>::read(r, key);
      ORVANE_TRY(value);
      a.*member = std::move(*value);
      return {};
    });
    return *this;
  }

  // Optional with a stated default, published without null: absent is the
  // default, null is refused.
  template <typename T>
  ArgTable& with_default(std::string name, T Args::*member, T fallback, std::string description) {
    std::string key = name;
    schema::Node node = ArgKind<T>::node();
    node["default"] = fallback;
    record_.fields.push_back(schema::Field{std::move(name), std::move(node), std::move(description), false, false});
    reads_.push_back([key, member, fallback](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      ORVANE_TRY_ASSIGN(auto value, ArgKind<T>::read(r, key));
      if (!value && r.has(key)) return unexpected(null_refused(key, ArgKind<T>::expected));
      a.*member = std::move(value).value_or(fallback);
      return {};
    });
    return *this;
  }

  // An optional list read into a plain vector: absent or null is the empty list.
  template <typename T>
  ArgTable& opt(std::string name, std::vector<T> Args::*member, std::string description) {
    std::string key = name;
    record_.fields.push_back(schema::opt(std::move(name), ArgKind<std::vector<T>>::node(), std::move(description)));
    reads_.push_back([key, member](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto value = ArgKind<std::vector<T>>::read(r, key);
      ORVANE_TRY(value);
      a.*member = std::move(*value).value_or(std::vector<T>{});
      return {};
    });
    return *this;
  }

  // An optional list published without null and defaulting to []: absent is
  // the empty list, null is refused.
  template <typename T>
  ArgTable& list_or_empty(std::string name, std::vector<T> Args::*member, std::string description) {
    std::string key = name;
    record_.fields.push_back(
        schema::Field{std::move(name), ArgKind<std::vector<T>>::node(), std::move(description), false, false});
    empty_list_defaults_.push_back(key);
    reads_.push_back([key, member](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto value = ArgKind<std::vector<T>>::read(r, key);
      ORVANE_TRY(value);
      if (!*value && r.has(key)) return unexpected(null_refused(key, "a sequence"));
      a.*member = std::move(*value).value_or(std::vector<T>{});
      return {};
    });
    return *this;
  }

  // A list of { tree, index } badge numbers (the ScopeIndexArg record, put
  // under $defs); absent or null is none.
  template <typename Member>
  ArgTable& scope_refs(std::string name, Member Args::*member, std::string description) {
    if (!has_def("ScopeIndexArg")) defs_.push_back(schema::scope_index_record());
    std::string key = name;
    record_.fields.push_back(
        schema::opt_record(std::move(name), schema::list(schema::ref("ScopeIndexArg")), std::move(description)));
    reads_.push_back([key, member](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto refs = decode_scope_index_refs(r, key);
      ORVANE_TRY(refs);
      if constexpr (std::is_same_v<Member, std::vector<ScopeIndexRef>>) {
        if (*refs) a.*member = std::move(**refs);
      } else {
        a.*member = std::move(*refs);
      }
      return {};
    });
    return *this;
  }

  // An optional nested record, published under $defs and read by its own table.
  template <typename Sub>
  ArgTable& nested(std::string name, std::optional<Sub> Args::*member, const ArgTable<Sub>& sub,
                   std::string description) {
    adopt_defs(sub);
    std::string key = name;
    record_.fields.push_back(
        schema::opt_record(std::move(name), schema::ref(sub.record().name), std::move(description)));
    reads_.push_back([key, member, &sub](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto nested = r.optional_record(key);
      ORVANE_TRY(nested);
      if (!*nested) return {};
      auto value = sub.decode(**nested);
      ORVANE_TRY(value);
      a.*member = std::move(*value);
      return {};
    });
    return *this;
  }

  // A required list of nested records, each read by the record's own table.
  template <typename Sub>
  ArgTable& nested_list(std::string name, std::vector<Sub> Args::*member, const ArgTable<Sub>& sub,
                        std::string description) {
    adopt_defs(sub);
    std::string key = name;
    record_.fields.push_back(
        schema::req(std::move(name), schema::list(schema::ref(sub.record().name)), std::move(description)));
    reads_.push_back([key, member, &sub](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      auto entries = r.optional_record_list(key);
      ORVANE_TRY(entries);
      if (!*entries) return unexpected("missing field `" + key + "`");  // absent, or null
      for (const auto& entry : **entries) {
        auto value = sub.decode(entry);
        ORVANE_TRY(value);
        (a.*member).push_back(std::move(*value));
      }
      return {};
    });
    return *this;
  }

  // Another table's rows published among this record's own fields and read
  // into one member: rows several tools share, with descriptions each tool
  // words for itself.
  template <typename Sub>
  ArgTable& rows_of(Sub Args::*member, const ArgTable<Sub>& sub) {
    for (const auto& d : sub.defs())
      if (!has_def(d.name)) defs_.push_back(d);
    for (const auto& f : sub.record().fields) record_.fields.push_back(f);
    reads_.push_back([member, &sub](const mcp::ArgReader& r, Args& a) -> Result<void, std::string> {
      ORVANE_TRY_ASSIGN(a.*member, sub.decode(r));
      return {};
    });
    return *this;
  }

  // Fields whose reading is shared with other tools (nested records, the
  // selection): published as given and read by `read`.
  ArgTable& fields(std::vector<schema::Field> published, Read read) {
    for (auto& f : published) record_.fields.push_back(std::move(f));
    reads_.push_back(std::move(read));
    return *this;
  }
  ArgTable& field(schema::Field published, Read read) {
    return fields(std::vector<schema::Field>{std::move(published)}, std::move(read));
  }

  std::shared_ptr<const json::Json> schema() const {
    auto out = schema::root_schema(record_, defs_);
    if (empty_list_defaults_.empty()) return out;
    // Written after the property's other keys, as the tools have always published it.
    json::Json patched = *out;
    for (const std::string& key : empty_list_defaults_) patched["properties"][key]["default"] = json::Json::array();
    return std::make_shared<const json::Json>(std::move(patched));
  }

  // The rows in order; the first problem fails the whole call.
  Result<Args, std::string> decode(const mcp::ArgReader& r) const {
    Args a;
    for (const Read& read : reads_) {
      auto done = read(r, a);
      ORVANE_TRY(done);
    }
    return a;
  }

  // The decoder as the tool routes take it; the table must outlive it.
  std::function<Result<Args, std::string>(const mcp::ArgReader&)> decoder() const {
    return [this](const mcp::ArgReader& r) { return decode(r); };
  }

  const schema::Record& record() const { return record_; }
  const std::vector<schema::Record>& defs() const { return defs_; }

 private:
  template <typename Sub>
  void adopt_defs(const ArgTable<Sub>& sub) {
    if (!has_def(sub.record().name)) defs_.push_back(sub.record());
    for (const auto& d : sub.defs())
      if (!has_def(d.name)) defs_.push_back(d);
  }

  bool has_def(std::string_view name) const {
    for (const auto& d : defs_)
      if (d.name == name) return true;
    return false;
  }

  schema::Record record_;
  std::vector<schema::Record> defs_;
  std::vector<Read> reads_;
  std::vector<std::string> empty_list_defaults_;
};

}  // namespace orvane::mcp_tools
