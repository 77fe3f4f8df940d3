#pragma once
// The content fingerprint over listings and catalogue rows without copying
// their paths: 32 lowercase hex digits over the sorted "path NUL size" lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::infra::scan {

// Line i of `count` given by `at(i)`; paths are taken in NFC.
std::string fingerprint_of(
    std::size_t count,
    const std::function<std::pair<std::string_view, std::uint64_t>(std::size_t)>& at);

// Rows handed over by `next` in strictly ascending byte order of their paths,
// until it gives nothing. Nothing when a row breaks that order or its path is
// not NFC: the caller then sorts them itself.
std::optional<std::string> sorted_content_fingerprint(
    const std::function<std::optional<std::pair<std::string_view, std::uint64_t>>()>& next);

}  // namespace orvane::infra::scan
