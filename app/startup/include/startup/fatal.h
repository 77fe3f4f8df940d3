#pragma once
// The two fatal start-up database errors: a line on standard error, the error
// box (headless: standard error only), exit code 1. Neither returns.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::startup {

[[noreturn]] void fail_schema_too_new(std::string_view label, std::int64_t found,
                                      std::int64_t supported);
[[noreturn]] void fail_database_open(std::string_view error_text);

// The texts, for tests.
std::string schema_too_new_line(std::string_view label, std::int64_t found, std::int64_t supported);
std::string schema_too_new_box(std::string_view label, std::int64_t found, std::int64_t supported);
std::string database_open_line(std::string_view error_text);
std::string database_open_box(std::string_view error_text);

}  // namespace orvane::startup
