/*
 * Lays one parsed JSON record out as a row of pointers, one slot per expected field, and converts
 * slots to typed values on request. Fields::of comes first and settles which fields are present;
 * the helpers then take a slot index and return the value or an error text naming the field. The
 * row only points into the JSON value and the name list, so both must outlive it.
 */
#pragma once
// A collection file's records read field by field, by name (object form) or
// by position (array form), with the texts every reading error carries. The
// manifest and the tree reader share them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::domain::transfer::col_fields {

using json::Json;

// A record's fields by name (object form) or by position (array form).
class Fields {
 public:
  // Bit i of `required` makes field i mandatory: 0b1011 demands fields 0, 1 and 3. A field present
  // as null passes this check.
  static Result<Fields, std::string> of(const Json& v, const std::vector<std::string_view>& names,
                                        std::size_t required, std::string_view record) {
    Fields f;
    f.values_.assign(names.size(), nullptr);
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          // Keys outside the name list are ignored in object form, whereas surplus array values
          // are refused, having no name to be told apart by.
          if (it.key() == names[i]) f.values_[i] = &it.value();
        }
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!f.values_[i] && f.required(i, names, required)) {
          return unexpected("missing field `" + std::string(names[i]) + "` in " +
                            std::string(record));
        }
      }
    } else if (v.is_array()) {
      if (v.size() > names.size()) return unexpected("too many values for " + std::string(record));
      for (std::size_t i = 0; i < v.size(); ++i) f.values_[i] = &v[i];
      // A short array leaves its trailing fields absent, which is allowed only if none of them is
      // required.
      for (std::size_t i = v.size(); i < names.size(); ++i) {
        if (f.required(i, names, required)) {
          return unexpected("missing field `" + std::string(names[i]) + "` in " +
                            std::string(record));
        }
      }
    } else {
      return unexpected("invalid type: expected " + std::string(record));
    }
    f.names_ = &names;
    return f;
  }
  // Null for an absent optional field.
  const Json* at(std::size_t i) const { return values_[i]; }
  std::string_view name(std::size_t i) const { return (*names_)[i]; }

 private:
  // `required` is a bit mask over the field indexes.
  static bool required(std::size_t i, const std::vector<std::string_view>&, std::size_t mask) {
    return (mask >> i) & 1u;
  }
  std::vector<const Json*> values_;
  const std::vector<std::string_view>* names_ = nullptr;
};

// Dereferences the slot unchecked, so the field must be required or already tested, as opt_text_of
// does.
inline Result<std::string, std::string> text_of(const Fields& f, std::size_t i) {
  auto v = json::as_string(*f.at(i));
  if (!v) return unexpected("invalid type for `" + std::string(f.name(i)) + "`: " + v.error());
  return *v;
}
inline Result<std::optional<std::string>, std::string> opt_text_of(const Fields& f, std::size_t i) {
  // Absent and null both read as no value; a wrong type is still an error.
  if (!f.at(i) || f.at(i)->is_null()) return std::optional<std::string>();
  auto v = text_of(f, i);
  ORVANE_TRY(v);
  return std::optional<std::string>(*v);
}
// Needs a present field, like text_of.
inline Result<std::int64_t, std::string> i64_of(const Fields& f, std::size_t i) {
  auto v = json::as_i64(*f.at(i));
  if (!v) return unexpected("invalid value for `" + std::string(f.name(i)) + "`: " + v.error());
  return *v;
}
inline Result<std::optional<std::int64_t>, std::string> opt_i64_of(const Fields& f, std::size_t i) {
  if (!f.at(i) || f.at(i)->is_null()) return std::optional<std::int64_t>();
  auto v = i64_of(f, i);
  ORVANE_TRY(v);
  return std::optional<std::int64_t>(*v);
}
inline Result<const Json*, std::string> array_of(const Fields& f, std::size_t i) {
  // An absent list succeeds with a null pointer, which callers must expect; an explicit JSON null
  // is refused below as not an array.
  if (!f.at(i)) return static_cast<const Json*>(nullptr);
  if (!f.at(i)->is_array())
    return unexpected("invalid type for `" + std::string(f.name(i)) + "`: expected an array");
  return f.at(i);
}

}  // namespace orvane::domain::transfer::col_fields
