#pragma once
// Which libraries an earlier run's fail-safe switched real-time updates off
// for: a build before the switch's origin was stored wrote only
// watch_enabled = 0, the same as the user's own switch, and its log is the one
// record that tells them apart.
#include <cstdint>
#include <filesystem>
#include <set>

namespace orvane::infra::database {

// The library ids the logs in `logs_dir` record a fail-safe switch-off for;
// none when the folder is absent or unreadable.
std::set<std::int64_t> libraries_switched_off_by_earlier_runs(const std::filesystem::path& logs_dir);

}  // namespace orvane::infra::database
