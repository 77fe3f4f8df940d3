#pragma once
// UCS category and combined description of one audio file, from the WAV iXML
// chunk, the file name's CatID and the file's tag metadata.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::infra::scan {

struct IxmlUcsFields {
  std::optional<std::string> category, subcategory, cat_id, description;
};

struct UcsFields {
  std::optional<std::string> ucs;
  std::optional<std::string> description;
  bool operator==(const UcsFields&) const = default;
};

struct UcsCategory {
  std::string category;
  std::string subcategory;
};

// The embedded UCS catalogue: lower-cased CatID -> category pair. Lookups never fail.
class UcsCatalogue {
 public:
  virtual ~UcsCatalogue() = default;
  virtual std::optional<UcsCategory> find(std::string_view lower_cat_id) const = 0;
};

// What the derivation needs of a file's parse result.
struct UcsSourceInfo {
  std::string format_type;  // container name, e.g. "wav"
  std::optional<std::string> meta_description;
  std::optional<std::string> meta_comment;
};

// Bytes of an iXML chunk read at most; a longer chunk is cut there.
inline constexpr std::size_t kMaxIxmlBytes = 0x400000;

// Reads the first iXML chunk of a WAVE file (RIFF, RF64 or BW64). Never fails:
// any problem gives all fields absent.
IxmlUcsFields read_ixml_ucs(const std::filesystem::path& path);

// Text of the first of `names` that has a non-empty <name>...</name> element,
// trimmed and with the five predefined entities decoded (one level).
std::optional<std::string> xml_tag_text(std::string_view document,
                                        const std::vector<std::string_view>& names);

// `info` absent: the file could not be parsed (it is then never opened here).
UcsFields derive_ucs_fields(const std::filesystem::path& path, std::string_view relative_path,
                            const std::optional<UcsSourceInfo>& info,
                            const UcsCatalogue& catalogue);

// Trims Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace orvane::infra::scan
