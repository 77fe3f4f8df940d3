#pragma once
// The manifest of a library bundle (.ovlib): its fields, the exact bytes the
// writer produces and the strict reader. Bundles come from other people, so
// the reader bounds what it accepts and never trusts a value it did not check.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::domain::transfer {

// Where the library's root folder was: mode "basename" (last component, or
// none for a file-system root), "absent" (no root) or, read only, "full".
struct PathHint {
  std::string mode;
  std::optional<std::string> value;
  bool operator==(const PathHint&) const = default;
};

struct Manifest {
  std::string uuid;
  std::string display_name;
  std::string original_uuid;
  std::string original_display_name;
  std::uint32_t schema_version = 2;
  std::int64_t created_at = 0;
  std::int64_t exported_at = 0;
  std::string source_app_version;
  std::uint32_t file_count = 0;
  bool waveform_included = false;
  bool tags_included = false;
  bool audio_features_included = false;
  std::optional<std::string> content_fingerprint;
  PathHint path_hint;
  bool operator==(const Manifest&) const = default;
};

inline constexpr std::uint32_t kBundleSchemaVersion = 2;
inline constexpr std::string_view kSourceAppVersion = "0.7.4";
// Far above any manifest the writer produces; a larger entry is refused
// before it is read into memory.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;

// The pretty-printed manifest: keys in field order, two-space indent, no
// newline after the final brace, `content_fingerprint` left out when absent.
std::string serialize_ovlib_manifest(const Manifest& manifest);

// Mode "absent" without a path; else "basename" with the last component
// (invalid UTF-8 replaced by U+FFFD), null when the path has none.
PathHint path_hint_for_root(const std::optional<std::filesystem::path>& root);

// The folder name a hint gives: "basename" with a non-empty value, or the last
// component of a "full" value when it is valid text; none otherwise.
std::optional<std::string> path_hint_folder_name(const PathHint& hint);

// Parses manifest bytes (object form, or the fourteen values as an array).
// Error: the reader's description (a missing or repeated key, a wrong type)
// with its line and column. Never throws.
[[nodiscard]] Result<Manifest, std::string> parse_ovlib_manifest(std::string_view bytes);

}  // namespace orvane::domain::transfer
