#pragma once
// Which storage a folder lies on: the mount point that holds it, read from
// the mount table (/proc/self/mountinfo), so a portable library can be kept on
// the stick or disk that holds the program (/media/<user>/<label>,
// /run/media/<user>/<label>, ...).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::domain::library {

// The mount points of a mountinfo text (field 5, with its octal escapes
// such as "\040" for a space undone).
std::vector<std::string> parse_mount_points(std::string_view mountinfo);

// The mount points of this process; empty when the table cannot be read.
std::vector<std::string> read_mount_points();

// The deepest mount point holding `path` (compared by components); none when
// no mount point holds it.
std::optional<std::string> storage_root_of(const std::filesystem::path& path,
                                           const std::vector<std::string>& mount_points);

// Where a portable edition looks for folders on its own storage: the storage
// root that holds `portable_root`; without one its parent folder, or the
// folder itself when it has none.
std::filesystem::path portable_search_start(const std::filesystem::path& portable_root,
                                            const std::vector<std::string>& mount_points);

// True only when both storage roots are known and differ.
bool is_other_storage(const std::filesystem::path& portable_root, const std::filesystem::path& path,
                      const std::vector<std::string>& mount_points);

// In the portable edition (`portable_root` set): whether `path` lies on
// another storage than the program. The standard edition answers false.
bool is_outside_portable_storage(const std::optional<std::filesystem::path>& portable_root,
                                 const std::filesystem::path& path,
                                 const std::vector<std::string>& mount_points);

// A root as reports show it: without its storage root, "/" between the
// components; "/" when nothing is left.
std::string path_wire_form(const std::filesystem::path& path, const std::vector<std::string>& mount_points);

// The way from `base` to `target` ("..", then the target's own components,
// joined with "/"; "." for the same folder); none when they lie on different
// storages.
std::optional<std::string> relative_root_path(const std::filesystem::path& base, const std::filesystem::path& target,
                                              const std::vector<std::string>& mount_points);

}  // namespace orvane::domain::library
