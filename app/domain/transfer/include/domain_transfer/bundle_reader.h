#pragma once
// Reading a library bundle that someone else made: its manifest, unpacking
// into a private staging folder and checking what was unpacked. A bundle that
// fails here has changed nothing outside the staging folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "database/connection.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

using CancelRequested = std::function<bool()>;

// The highest catalogue schema version a bundle's meta.db may have.
inline constexpr std::int64_t kMaxBundleMetaVersion = 8;

// Reads only manifest.json (at most 1 MiB). Errors: Io, Zip, Message
// ("manifest.json が見つかりません。..." / "manifest.json の解析に失敗しました: {}").
[[nodiscard]] Result<Manifest, LibraryIoError> read_ovlib_bundle(const std::filesystem::path& bundle);

// Checks every entry name first (accepted names only, none twice), then that
// the declared sizes fit the free space, then streams each entry into
// `staging` (never past its declared size; CRC checked). Errors: Io, Zip,
// Message, Cancelled. What was written stays for the caller to remove.
[[nodiscard]] Result<void, LibraryIoError> extract_bundle_entries(const std::filesystem::path& bundle,
                                                                 const std::filesystem::path& staging,
                                                                 const CancelRequested& cancel);

// Only the `meta.db` entry, after the same checks of every entry name and
// with the same size and free-space checks. Errors: Io, Zip, Message
// (the refusals of extract_bundle_entries, "meta.db が含まれていません。"), Cancelled.
[[nodiscard]] Result<void, LibraryIoError> extract_catalogue_entry(const std::filesystem::path& bundle,
                                                                  const std::filesystem::path& folder,
                                                                  const CancelRequested& cancel);

// The staged databases against the manifest: defensive opening and the
// schema allow-list before any other use, schema version, quick checks, file
// count, fingerprint, safe relative paths, orphan rows. Errors: Message (a
// database SQLite cannot read as bundle_database_refusal says), Cancelled.
[[nodiscard]] Result<void, LibraryIoError> verify_staged_bundle(const std::filesystem::path& staging,
                                                               const Manifest& manifest,
                                                               const CancelRequested& cancel);

// The meta.db unpacked from `manifest`'s bundle alone, opened defensively
// after the checks verify_staged_bundle makes of it. Errors: as there.
[[nodiscard]] Result<infra::database::Connection, LibraryIoError> open_staged_catalogue(
    const std::filesystem::path& meta_db, const Manifest& manifest, const CancelRequested& cancel);

// What a database error of a database unpacked from a bundle tells the user:
// "{database} を読み取れません。壊れた .ovlib の可能性があります。(SQLite's words)",
// logged with them; any other error as it is.
LibraryIoError bundle_database_refusal(std::string_view database, LibraryIoError error);

}  // namespace orvane::domain::transfer
