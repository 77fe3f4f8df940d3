// Time texts.
#include "cli_queries/time_texts.h"

#include <ctime>

#include <fmt/format.h>

#include "base/logging.h"

#include "cli_queries/where_tests.h"

namespace orvane::cli::queries {
namespace {

// Formats Unix seconds as UTC, local date or file name text, and tells whether a moment is local
// midnight. The local functions add the UTC offset first; text_of then splits the result into a
// day count and a time of day, and civil_from_days turns the day count into a date.
struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil.
Civil civil_from_days(std::int64_t z) {
  // Moves day 0 from 1970-01-01 to March 1 of year 0, so a leap day comes last in its year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::string text_of(std::int64_t wall, const char* format_with_z) {
  // Rounds down before 1970 too: wall -1 gives day -1 and rest 86399, which reads 1969-12-31
  // 23:59:59.
  std::int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  std::int64_t rest = wall - days * 86400;
  auto c = civil_from_days(days);
  return fmt::format(fmt::runtime(format_with_z), c.year, c.month, c.day, rest / 3600, rest / 60 % 60, rest % 60);
}

}  // namespace

std::string utc_time_text(std::int64_t seconds) { return text_of(seconds, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z"); }

std::string local_date_text(std::int64_t seconds) {
  return text_of(seconds + local_utc_offset(seconds), "{:04}-{:02}-{:02}").substr(0, 10);
}

bool is_local_midnight(std::int64_t seconds) {
  const std::int64_t wall = seconds + local_utc_offset(seconds);
  // The % of a negative number is not positive in C++, hence the second step.
  return (wall % 86400 + 86400) % 86400 == 0;
}

// A file's name says when it was written: with no local offset to be had,
// it says it in UTC, and the log says why the hour looks off.
std::string local_stamp_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  std::int64_t wall = seconds;
  // Called directly because local_utc_offset returns 0 on failure, which looks the same as a real
  // UTC zone.
  if (::localtime_r(&t, &local) != nullptr) wall += local.tm_gmtoff;
  else logging::warn("orvane::cli", "CLI: 現地時刻の差を取れないため、ファイル名の時刻を UTC にします");
  return text_of(wall, "{:04}{:02}{:02}-{:02}{:02}{:02}");
}

}  // namespace orvane::cli::queries
