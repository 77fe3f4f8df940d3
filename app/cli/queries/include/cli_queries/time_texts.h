#pragma once
// Times written for people and programs: UTC texts without fractions, and the
// local stamp of file names.
#include <cstdint>
#include <string>

namespace orvane::cli::queries {

// 2024-03-05T07:08:09Z; the year zero-padded to four digits.
std::string utc_time_text(std::int64_t seconds);
// 2024-03-05: the local day of the instant.
std::string local_date_text(std::int64_t seconds);
// Whether the instant is the local midnight that starts a day.
bool is_local_midnight(std::int64_t seconds);
// 20240305-070809 in the local time zone (file names); in UTC, with a
// warning in the log, when the zone's offset cannot be had.
std::string local_stamp_text(std::int64_t seconds);

}  // namespace orvane::cli::queries
