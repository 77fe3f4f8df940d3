#pragma once
// The window layout's file, config.json in the local data folder in effect.
// Its presence at start is what tells a first launch from a later one, so the
// layout commands and the start-up decision share this one resolver.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::platform {

inline constexpr std::string_view kLayoutFileName = "config.json";

// <data_root_in_effect>/config.json, or the data folder's error text.
Result<std::filesystem::path, std::string> layout_file_in_effect();

// True when no entry of that name can be seen there (a folder of that name
// counts as present), or the data folder is unknown. Any thread.
bool first_launch_now();

}  // namespace orvane::platform
