// Reading the sound items of a call in either of their two JSON forms.
#include <limits>

#include "command_support.h"

namespace orvane::commands::tags {
namespace {

// Parses a command's list of sounds into SoundItem values, taking each as a three-element array or
// as an object with named fields. read_sound_items checks the outer array and hands each element
// to read_item, which range-checks the numbers through integer_in_range. The first bad element
// fails the whole call, with the argument and command named in the error.
template <typename T>
Result<T, std::string> integer_in_range(const json::Json& v, std::string_view what) {
  auto fail = [&] { return unexpected("invalid value for " + std::string(what) + ", expected an integer in range"); };
  // Unsigned values are tested first because is_number_integer is true for them too, and one above
  // the int64 range would not survive being read as int64. For a uint32_t target, 4294967296 is
  // refused here.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail();
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // For an unsigned target the minimum is 0, so -1 stops here and the cast to uint64_t below
    // only sees non-negative values.
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return fail();
    if constexpr (std::is_signed_v<T>) return static_cast<T>(i);
    if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail();
    return static_cast<T>(i);
  }
  // Floats land here even when whole, so 3.0 is refused, as are strings and null.
  return fail();
}

Result<SoundItem, std::string> read_item(const json::Json& v, std::string_view form) {
  const json::Json *lib = nullptr, *file = nullptr, *ordinal = nullptr;
  if (v.is_array()) {
    if (v.size() != 3) {
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected " + std::string(form) +
                        " with 3 elements");
    }
    // Position decides meaning: [3, 42, 0] equals {"libraryId": 3, "fileId": 42, "ordinal": 0}.
    lib = &v[0];
    file = &v[1];
    ordinal = &v[2];
  } else if (v.is_object()) {
    auto field = [&](const char* key) -> const json::Json* {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    lib = field("libraryId");
    file = field("fileId");
    ordinal = field("ordinal");
    // Absent fields are reported before any value is checked; a field present as null passes here
    // and fails as an invalid value below. Extra fields are ignored.
    if (!lib) return unexpected(std::string("missing field `libraryId`"));
    if (!file) return unexpected(std::string("missing field `fileId`"));
    if (!ordinal) return unexpected(std::string("missing field `ordinal`"));
  } else {
    return unexpected("invalid type, expected " + std::string(form));
  }
  auto l = integer_in_range<std::uint32_t>(*lib, "libraryId");
  ORVANE_TRY(l);
  auto f = integer_in_range<std::int64_t>(*file, "fileId");
  ORVANE_TRY(f);
  auto o = integer_in_range<std::uint32_t>(*ordinal, "ordinal");
  ORVANE_TRY(o);
  return SoundItem{*l, *f, *o};
}

}  // namespace

Result<std::vector<SoundItem>, std::string> read_sound_items(const Args& args, std::string_view key,
                                                             std::string_view form) {
  auto raw = args.required<json::Json>(key);
  ORVANE_TRY(raw);
  auto invalid = [&](const std::string& reason) {
    return unexpected("invalid args `" + std::string(key) + "` for command `" + args.command() + "`: " + reason);
  };
  if (!raw->is_array()) return invalid("invalid type, expected a sequence");
  std::vector<SoundItem> items;
  items.reserve(raw->size());
  for (const auto& v : *raw) {
    auto item = read_item(v, form);
    if (!item) return invalid(item.error());
    items.push_back(*item);
  }
  return items;
}

// Library id 0 marks a scratch item; an empty list gives false.
bool any_scratch(const std::vector<SoundItem>& items) {
  for (const auto& item : items)
    if (item.library_id == 0) return true;
  return false;
}

}  // namespace orvane::commands::tags
