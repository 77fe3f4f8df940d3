#pragma once
// The per-user application folders that the window shell or the web view may
// create and leave empty: removed at start and at exit when they are empty.
#include <filesystem>
#include <optional>

namespace orvane::startup {

// $XDG_CONFIG_HOME/orvane, else ~/.config/orvane.
std::optional<std::filesystem::path> roaming_app_folder();

// Removes `dir` only when it is an empty real folder; every failure is ignored.
void remove_if_empty_folder(const std::optional<std::filesystem::path>& dir);

}  // namespace orvane::startup
