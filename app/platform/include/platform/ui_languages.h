#pragma once
// The user's preferred user-interface languages, most preferred first, as
// language tags ("ja-JP", "zh-TW", "en-US", "C"), from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG. Any thread.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

std::vector<std::string> preferred_ui_languages();

// One locale name as a tag: "zh_TW.UTF-8" -> "zh-TW", "sr_RS@latin" -> "sr-RS-latin".
std::string language_tag_from_locale_name(std::string_view name);

}  // namespace orvane::platform
