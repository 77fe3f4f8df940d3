// Readers of the search request records.
#include "domain_search/search_request.h"

#include <fmt/format.h>

#include <array>

namespace orvane::domain::search {
namespace {

// Reads a record member by member; the first refusal is kept and reported.
class RecordReader {
 public:
  // Keeps a reference only, so the JSON object must outlive the reader.
  explicit RecordReader(const Json& object) : object_(object) {}

  template <typename T, typename Reader>
  void optional(std::string_view key, std::optional<T>& out, Reader read) {
    // After the first refusal the remaining reads do nothing, so callers can list all members and
    // check failed() once at the end. The order of the calls decides which of several bad members
    // is reported.
    if (!error_.empty()) return;
    auto v = read_optional_member(object_, key, read);
    if (!v) {
      error_ = std::move(v).error();
      return;
    }
    out = std::move(*v);
  }
  // Differs from optional in the output type: a plain T, which keeps its old value if the read is
  // refused.
  template <typename T, typename Reader>
  void required(std::string_view key, T& out, Reader read) {
    if (!error_.empty()) return;
    auto v = read_required_member(object_, key, read);
    if (!v) {
      error_ = std::move(v).error();
      return;
    }
    out = std::move(*v);
  }
  template <typename T, typename Reader>
  void list(std::string_view key, T& out, Reader read) {
    if (!error_.empty()) return;
    auto v = read_list_member(object_, key, read);
    if (!v) {
      error_ = std::move(v).error();
      return;
    }
    out = std::move(*v);
  }
  // A boolean that must not be null; absent keeps the default.
  void flag(std::string_view key, bool& out) {
    if (!error_.empty()) return;
    const Json* member = find_member(object_, key);
    if (member == nullptr) return;
    auto v = read_bool(*member);
    if (!v) {
      error_ = std::move(v).error();
      return;
    }
    out = *v;
  }

  // An empty text stands for success, so a reader that refuses a value must give a message that is
  // not empty.
  bool failed() const { return !error_.empty(); }
  // Moves the text out, so it is to be called once, after failed() has returned true.
  std::string take_error() { return std::move(error_); }

 private:
  const Json& object_;
  std::string error_;
};

}  // namespace

// Accepts the object form only. An absent flag keeps the default of the DTO, and members with
// other names are not looked at.
Result<SearchFieldsDto, std::string> search_fields_from_value(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct SearchFieldsDto"));
  SearchFieldsDto out;
  RecordReader r(value);
  r.flag("fileName", out.file_name);
  r.flag("folderPath", out.folder_path);
  r.flag("title", out.title);
  r.flag("artist", out.artist);
  r.flag("description", out.description);
  r.flag("genre", out.genre);
  r.flag("ucs", out.ucs);
  if (r.failed()) return unexpected(r.take_error());
  return out;
}

// Accepts the object form and also a plain array of booleans, read by position.
Result<SearchFieldsDto, std::string> search_fields_from_dto(const Json& value) {
  if (!value.is_array()) return search_fields_from_value(value);
  SearchFieldsDto out;
  // The order here is the meaning of the array: [true, false] sets file_name to true and
  // folder_path to false, and the other five keep their defaults. Reordering the entries would
  // silently change what callers send.
  std::array<bool*, 7> slots = {&out.file_name, &out.folder_path, &out.title, &out.artist,
                                &out.description, &out.genre, &out.ucs};
  // Shorter arrays are fine, but a longer one is refused before any element is read, since slots
  // has no place for the extra values.
  if (value.size() > slots.size()) {
    return unexpected(fmt::format(
        "invalid length {}, expected struct SearchFieldsDto with at most 7 elements", value.size()));
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto v = read_bool(value[i]);
    if (!v) return unexpected(std::move(v).error());
    *slots[i] = *v;
  }
  return out;
}

Result<FormatFiltersDto, std::string> parse_format_filters(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct FormatFiltersDto"));
  FormatFiltersDto out;
  RecordReader r(value);
  r.list("formats", out.formats, read_u8_list);
  r.list("channels", out.channels, read_u8_list);
  r.list("bitDepths", out.bit_depths, read_string_list);
  r.list("sampleRates", out.sample_rates, read_u32_list);
  r.flag("sampleRateOther", out.sample_rate_other);
  r.list("ratings", out.ratings, read_u8_list);
  // Optional rather than a flag, so that "not asked for" stays distinct from an explicit false.
  r.optional("hasLoop", out.has_loop, read_bool);
  r.list("lengthBuckets", out.length_buckets, read_string_list);
  if (r.failed()) return unexpected(r.take_error());
  return out;
}

// Only query must be present. The nested records are read by their own functions, whose refusal
// becomes the error of the whole request.
Result<UiSearchRequestDto, std::string> ui_search_request_from_value(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct UiSearchRequestDto"));
  UiSearchRequestDto out;
  RecordReader r(value);
  r.required("query", out.query, read_string);
  // Uses the object-only reader, so the array form that search_fields_from_dto accepts is refused
  // inside a request.
  r.optional("searchFields", out.search_fields, search_fields_from_value);
  r.optional("sort", out.sort, sort_dto_from_value);
  r.optional("libraryId", out.library_id, read_u32);
  r.optional("libraryIds", out.library_ids, read_u32_list);
  r.optional("formatFilters", out.format_filters, parse_format_filters);
  r.optional("tagIds", out.tag_ids, read_u32_list);
  r.optional("tagMode", out.tag_mode, read_string);
  r.optional("scopeDirId", out.scope_dir_id, read_u32);
  r.optional("scopeDirIds", out.scope_dir_ids, read_u32_list);
  r.optional("traceId", out.trace_id, read_string);
  r.optional("limit", out.limit, read_u32);
  if (r.failed()) return unexpected(r.take_error());
  return out;
}

// Both ids are required, as together they name one file; the library id is read as 32 bits and the
// file id as 64.
Result<EnsureIncludedDto, std::string> ensure_included_from_value(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct EnsureIncludedDto"));
  EnsureIncludedDto out;
  RecordReader r(value);
  r.required("libraryId", out.library_id, read_u32);
  r.required("fileId", out.file_id, read_i64);
  r.flag("populationEmpty", out.population_empty);
  if (r.failed()) return unexpected(r.take_error());
  return out;
}

// Puts argument, command and reason into one message, so a missing and a malformed argument are
// reported in the same frame.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<UiSearchRequestDto, std::string> parse_ui_search_request(const Json& args,
                                                                std::string_view command,
                                                                std::string_view key) {
  // Arguments that are not an object are handled like an object without the key, so both give the
  // missing-key message.
  const Json* member = args.is_object() ? find_member(args, key) : nullptr;
  if (member == nullptr) {
    return unexpected(invalid_args(
        key, command, fmt::format("command {} missing required key {}", command, key)));
  }
  auto request = ui_search_request_from_value(*member);
  // The reader's reason does not name the command, so it is wrapped here before it goes to the
  // caller.
  if (!request) return unexpected(invalid_args(key, command, request.error()));
  return request;
}

}  // namespace orvane::domain::search
