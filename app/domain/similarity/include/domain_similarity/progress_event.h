#pragma once
// The "similarity-index-progress" payload in every form it is sent: pending
// lamp, run start, progress and end, cleared lamp, held-back counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace orvane::domain::similarity {

// The next number of the program's progress records, rising from 1.
std::uint64_t next_progress_seq();

struct ProgressPayload {
  std::uint32_t library_id = 0;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  bool active = false;
  bool pending = false;
  std::optional<std::uint64_t> eta_secs;
  std::uint32_t failed = 0;
  // Of the failed: compressed files the missing decoder library kept from
  // being decoded (the files may be fine). Written only when not 0.
  std::uint32_t decoder_missing = 0;
  // Files read whose results the database would not take (a full disk) and
  // its words; written only when not 0. A run's start clears them.
  std::uint32_t unstored = 0;
  std::optional<std::string> store_error;
  bool lamp_only = false;
  std::optional<std::uint32_t> absent;        // written only when present
  std::optional<std::uint32_t> needs_rescan;  // written only when present
  bool counts_only = false;                   // written only when true
  // When the record was made, among all of them: records of one library are
  // made on several threads and may reach the window out of that order, so
  // the window keeps to the numbers, not to the arrival.
  std::uint64_t seq = next_progress_seq();

  // Files of the library wait for the next analysis.
  static ProgressPayload pending_lamp(std::uint32_t library_id, std::uint32_t pending);
  // Start, progress and end of a run.
  static ProgressPayload run(std::uint32_t library_id, std::uint32_t done, std::uint32_t total,
                             bool active, std::optional<std::uint64_t> eta_secs,
                             std::uint32_t failed, std::uint32_t decoder_missing = 0,
                             std::uint32_t unstored = 0,
                             std::optional<std::string> store_error = std::nullopt);
  // Whether the record tells what the database would not take: one that
  // counts such files, or a run's start, which clears them.
  bool tells_unstored() const;
  // A lamp that ends without work.
  static ProgressPayload cleared(std::uint32_t library_id);
};
inline constexpr std::string_view kProgressEvent = "similarity-index-progress";

// The payload's keys in their fixed order; `etaSecs` is null without an estimate.
json::Json progress_json(const ProgressPayload& p);

}  // namespace orvane::domain::similarity
