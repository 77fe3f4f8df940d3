/*
 * Turns a table of file paths and sizes into a 32-digit hex text. compute_content_fingerprint
 * reads the rows and hands them to fingerprint_of_rows, which builds one line per row, sorts the
 * lines and hashes them twice. Row order, letter case, slash direction and Unicode composition of
 * the paths therefore do not change the result, while a changed size or a repeated row goes into
 * the hash.
 */
#include "domain_transfer/content_fingerprint.h"

#include <algorithm>
#include <cstdio>

#include "base/unicode.h"

namespace orvane::domain::transfer {

std::string fingerprint_path_key(std::string_view relative_path) {
  std::string slashed(relative_path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return to_lower(to_nfc(slashed));
}

namespace {

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

std::string fingerprint_of_rows(std::vector<std::pair<std::string, std::int64_t>> rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (auto& [path, size] : rows) {
    std::string line = fingerprint_path_key(path);
    // The NUL keeps path and size apart: without it, path "a1" with size 2 and path "a" with size
    // 12 would both read "a12".
    line.push_back('\0');
    line += std::to_string(size);
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::uint64_t first = 0xcbf29ce484222325ULL;
  // The same bytes are hashed a second time from the first start value with its 32-bit halves
  // swapped; no rows at all gives the two start values as text.
  std::uint64_t second = 0x84222325cbf29ce4ULL;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      first = fnv1a(first, "\n");
      second = fnv1a(second, "\n");
    }
    first = fnv1a(first, lines[i]);
    second = fnv1a(second, lines[i]);
  }
  char out[33];
  std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return out;
}

Result<std::string, infra::database::DbError> compute_content_fingerprint(
    infra::database::Connection& conn, std::string_view table) {
  auto stmt = conn.prepare("SELECT relative_path, size_bytes FROM " + std::string(table));
  if (!stmt) return unexpected(infra::database::DbError(stmt.error()));
  if (auto ok = stmt->expect_parameters(0); !ok) return unexpected(infra::database::DbError(ok.error()));
  std::vector<std::pair<std::string, std::int64_t>> rows;
  // A false step ends the rows. The query needs no ORDER BY because fingerprint_of_rows sorts.
  for (;;) {
    auto row = stmt->step();
    if (!row) return unexpected(infra::database::DbError(row.error()));
    if (!*row) break;
    auto path = stmt->get_text(0);
    if (!path) return unexpected(infra::database::DbError(path.error()));
    auto size = stmt->get_i64(1);
    if (!size) return unexpected(infra::database::DbError(size.error()));
    rows.emplace_back(std::move(*path), *size);
  }
  return fingerprint_of_rows(std::move(rows));
}

}  // namespace orvane::domain::transfer
