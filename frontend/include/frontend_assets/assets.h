#pragma once
// The front-end's files, embedded at build time: looked up by their path from
// the build output's root ("/index.html", "/assets/app-shell-1a2b3c4d.js").
// Each file is stored as one brotli stream; byte-identical files share it.
// Static data: any thread, no lock, no allocation until a file is decoded.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::frontend_assets {

struct EmbeddedFile {
  std::string_view key;
  std::string_view mime;
  std::string_view stored;  // the brotli stream
  std::size_t size;         // the file's decoded length
  // For pages: the CSP sources ('sha256-...') of the inline scripts, in order.
  std::span<const std::string_view> script_hashes;
};

std::span<const EmbeddedFile> all_files();

// Exact, case-sensitive match of the whole key; null when there is none.
const EmbeddedFile* find_file(std::string_view key);

// The file's exact bytes; nothing when its stream does not decode to its
// recorded size (a table the build produced always does).
std::optional<std::string> contents(const EmbeddedFile& file);

}  // namespace orvane::frontend_assets
