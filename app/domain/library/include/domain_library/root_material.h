#pragma once
// A library's matching material (a few catalogued files spread over the
// library, and top-level folder names) and how well a folder holds it: the
// evidence by which a moved library root is recognised.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/root_matching.h"

namespace orvane::domain::library {

using MatchMaterial = infra::database::LibrarySample;

struct MaterialError {
  bool open_failed = false;  // meta.db could not be opened (else: reading failed)
  std::string text;
};

// Reads the material from the library's meta.db, opened read-only for the
// call; `folders` adds the top-level folder names (5 files, else 3).
Result<MatchMaterial, MaterialError> load_match_material(infra::database::Db& db, const std::string& uuid,
                                                         bool folders);

enum class MaterialVerdict { Full, Partial, Mismatch };

struct MaterialMatch {
  MaterialVerdict verdict = MaterialVerdict::Mismatch;
  std::vector<std::string> missing;  // folder names first, then file paths
};

// Mismatch unless `folder` is a folder (not a link); then each sampled folder
// name must be a folder below it and each sampled file a non-folder entry
// (existence only). None missing: full; at least half present: partial.
MaterialMatch evaluate_material_at(const std::filesystem::path& folder, const MatchMaterial& material);

// The folder's own name against the last segment of a stored root: NFC on
// both sides, ASCII letters without case; true when the root has no segment.
bool folder_name_matches(const std::filesystem::path& folder, const std::string& stored_root);

}  // namespace orvane::domain::library
