/*
 * Turns JSON text into OrganizeArgs, a list of loosely typed ops whose fields are mostly optional.
 * Each op is read through one table that pairs a field name with a reader, and that table serves
 * both the object form and the positional array form. Only JSON types and the presence of required
 * members are checked here; whether the fields suit the op is decided when the op is parsed. The
 * first error ends the whole read and is returned as text.
 */
#include "domain_organize/organize_args.h"

#include <fmt/format.h>

#include <array>
#include <functional>

#include "domain_search/text_util.h"

namespace orvane::domain::organize {

using search::invalid_type;
using search::missing_field;

// Tests presence, not value: a flag given as false still counts as given.
bool SearchFieldsPatch::any_given() const {
  return file_name || folder_path || title || artist || description || genre || ucs;
}

namespace {

// Null means the same as an absent field and clears the slot. When the reader fails, the slot
// keeps what it had and the error is passed up.
template <typename T, typename Reader>
Result<void, std::string> read_into(std::optional<T>& slot, const Json& value, Reader read) {
  if (value.is_null()) {
    slot.reset();
    return {};
  }
  auto got = read(value);
  if (!got) return unexpected(std::move(got).error());
  slot = std::move(*got);
  return {};
}

using FieldReader = std::function<Result<void, std::string>(OrganizeOpArgs&, const Json&)>;

// The reader takes the whole args record, which lets fields of different types share one table.
struct Field {
  std::string_view key;
  FieldReader read;
};

template <typename T, typename Reader>
Field field(std::string_view key, std::optional<T> OrganizeOpArgs::*member, Reader read) {
  // The member pointer is captured by value, so one table entry can fill any number of
  // OrganizeOpArgs records.
  return Field{key, [member, read](OrganizeOpArgs& args, const Json& value) {
                 return read_into(args.*member, value, read);
               }};
}

// Takes any JSON value as it is; that conditions must be an array is enforced later, in
// organize_ops.cpp.
Result<Json, std::string> read_any(const Json& value) { return value; }

// Declaration order: the array form and the schema follow it.
const std::array<Field, 27>& optional_fields() {
  using search::read_bool;
  using search::read_string;
  using search::read_string_list;
  using search::read_u32;
  using search::read_u32_list;
  using search::read_u8_list;
  // Built on the first call and shared afterwards. Inserting or moving an entry shifts the
  // position of every later field in the array form.
  static const std::array<Field, 27> kFields = {
      field("target", &OrganizeOpArgs::target, read_string),
      field("system_collection", &OrganizeOpArgs::system_collection, read_string),
      field("new_name", &OrganizeOpArgs::new_name, read_string),
      field("new_parent", &OrganizeOpArgs::new_parent, read_string),
      field("position", &OrganizeOpArgs::position, read_u32),
      field("ref", &OrganizeOpArgs::ref, read_string),
      field("name", &OrganizeOpArgs::name, read_string),
      field("parent", &OrganizeOpArgs::parent, read_string),
      field("confirm_token", &OrganizeOpArgs::confirm_token, read_string),
      field("order", &OrganizeOpArgs::order, read_string),
      field("source", &OrganizeOpArgs::source, read_string),
      field("sources", &OrganizeOpArgs::sources, read_string_list),
      field("delete_sources", &OrganizeOpArgs::delete_sources, read_bool),
      field("conditions", &OrganizeOpArgs::conditions, read_any),
      field("match_mode", &OrganizeOpArgs::match_mode, read_string),
      field("ucs_tags", &OrganizeOpArgs::ucs_tags, read_string_list),
      field("ucs_tag_mode", &OrganizeOpArgs::ucs_tag_mode, read_string),
      field("by", &OrganizeOpArgs::by, read_string),
      field("keyword", &OrganizeOpArgs::keyword, read_string),
      field("formats", &OrganizeOpArgs::formats, read_string_list),
      field("channels", &OrganizeOpArgs::channels, read_u8_list),
      field("bit_depths", &OrganizeOpArgs::bit_depths, read_string_list),
      field("sample_rates", &OrganizeOpArgs::sample_rates, read_u32_list),
      field("has_loop", &OrganizeOpArgs::has_loop, read_bool),
      field("length_buckets", &OrganizeOpArgs::length_buckets, read_string_list),
      field("ratings", &OrganizeOpArgs::ratings, read_u8_list),
      Field{"search_fields",
            [](OrganizeOpArgs& args, const Json& value) -> Result<void, std::string> {
              // Does not go through field(), because this deserializer already returns an optional
              // and handles null itself.
              auto patch = deserialize_search_fields_patch(value);
              if (!patch) return unexpected(std::move(patch).error());
              args.search_fields = std::move(*patch);
              return {};
            }},
  };
  return kFields;
}

// op is a plain string, not an optional slot, so it bypasses read_into and its null handling.
Result<void, std::string> read_op(OrganizeOpArgs& args, const Json& value) {
  auto op = search::read_string(value);
  if (!op) return unexpected(std::move(op).error());
  args.op = std::move(*op);
  return {};
}

}  // namespace

// Null gives an empty optional, while {} gives a patch with no flag set, for which any_given() is
// false. Names outside the list are ignored.
Result<std::optional<SearchFieldsPatch>, std::string> deserialize_search_fields_patch(const Json& value) {
  if (value.is_null()) return std::optional<SearchFieldsPatch>{};
  if (!value.is_object()) return unexpected(invalid_type(value, "struct SearchFieldsPatch"));
  SearchFieldsPatch patch;
  const std::pair<std::string_view, std::optional<bool> SearchFieldsPatch::*> keys[] = {
      {"file_name", &SearchFieldsPatch::file_name}, {"folder_path", &SearchFieldsPatch::folder_path},
      {"title", &SearchFieldsPatch::title},         {"artist", &SearchFieldsPatch::artist},
      {"description", &SearchFieldsPatch::description}, {"genre", &SearchFieldsPatch::genre},
      {"ucs", &SearchFieldsPatch::ucs}};
  for (const auto& [key, member] : keys) {
    const Json* found = search::find_member(value, key);
    if (found == nullptr) continue;
    auto read = read_into(patch.*member, *found, search::read_bool);
    if (!read) return unexpected(std::move(read).error());
  }
  return std::optional<SearchFieldsPatch>(patch);
}

// Accepts an op as an object with named members or as an array in table order. Both forms need op;
// other fields may be left out.
Result<OrganizeOpArgs, std::string> deserialize_organize_op_args(const Json& value) {
  OrganizeOpArgs args;
  const auto& fields = optional_fields();
  if (value.is_array()) {
    // The record's generic array form: `op` first, then the others in order.
    if (value.empty() || value.size() > fields.size() + 1) {
      return unexpected(fmt::format("invalid length {}, expected struct OrganizeOpArgs with {} elements",
                                    value.size(), fields.size() + 1));
    }
    if (auto read = read_op(args, value[0]); !read) return unexpected(std::move(read).error());
    for (std::size_t i = 1; i < value.size(); ++i) {
      // Element 0 is op, hence the shift by one. ["rename", "A", null, "B"] sets target to A,
      // leaves system_collection empty and sets new_name to B.
      if (auto read = fields[i - 1].read(args, value[i]); !read) return unexpected(std::move(read).error());
    }
    return args;
  }
  if (!value.is_object()) return unexpected(invalid_type(value, "struct OrganizeOpArgs"));
  bool op_seen = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "op") {
      if (auto read = read_op(args, member); !read) return unexpected(std::move(read).error());
      op_seen = true;
      continue;
    }
    // A name that matches no table entry falls out of this loop without an error, so unknown
    // members are ignored.
    for (const auto& f : fields) {
      if (f.key != key) continue;
      if (auto read = f.read(args, member); !read) return unexpected(std::move(read).error());
      break;
    }
  }
  // Checked after the loop because members may come in any order.
  if (!op_seen) return unexpected(missing_field("op"));
  return args;
}

// An empty ops array is accepted and gives an empty list. One bad element fails the whole call, so
// no partial list is returned.
Result<OrganizeArgs, std::string> deserialize_organize_args(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct OrganizeArgs"));
  const Json* ops = search::find_member(value, "ops");
  if (ops == nullptr) return unexpected(missing_field("ops"));
  if (!ops->is_array()) return unexpected(invalid_type(*ops, "a sequence"));
  OrganizeArgs args;
  args.ops.reserve(ops->size());
  for (const auto& element : *ops) {
    auto op = deserialize_organize_op_args(element);
    if (!op) return unexpected(std::move(op).error());
    args.ops.push_back(std::move(*op));
  }
  return args;
}

Result<OrganizeArgs, std::string> parse_organize_args(std::string_view text) {
  auto value = search::parse_strict_json(text);
  // Only the message of the parse error is kept, to fit the plain string error type used here.
  if (!value) return unexpected(std::move(value).error().message);
  return deserialize_organize_args(*value);
}

std::optional<SystemCollectionKind> system_collection_from_name(std::string_view name) {
  // Surrounding whitespace and ASCII case do not matter: " Scratch " is found as scratch.
  std::string lowered = search::ascii_lowercase(search::trim_unicode_whitespace(name));
  if (lowered == "scratch") return SystemCollectionKind::Scratch;
  if (lowered == "check") return SystemCollectionKind::Check;
  if (lowered == "history") return SystemCollectionKind::History;
  return std::nullopt;
}

}  // namespace orvane::domain::organize
