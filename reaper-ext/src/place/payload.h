#pragma once
// Reading a send payload: each item into a PayloadItem or a SendFailure, the
// options into PlaceOptions with every default and bound applied. Lenient: a
// wrong option falls back to its default and never refuses the request.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/protocol.h"

namespace orvane::reaper {

struct SendFailure {
  std::string path;
  std::string reason;
};

struct PayloadItem {
  std::string path;
  double rate = 1.0;
  std::optional<std::vector<std::pair<double, double>>> segments;
  std::string id;
  std::optional<double> start_s;
  std::optional<double> end_s;
  std::optional<std::string> name;
};

enum class SegmentLayout { Close, Keep, Interval };

struct ReplaceDrop {
  std::string arm;
  std::vector<std::string> files;
};

struct PlaceOptions {
  std::string copy_dir;
  std::vector<std::string> forbidden_dirs;
  std::optional<ReplaceDrop> replace_drop;
  double gap_s = 0;
  double segments_gap_s = 0;
  double segments_interval_s = 1.0;
  bool vertical = false;
  bool advance_cursor = true;
  SegmentLayout segments_layout = SegmentLayout::Keep;
};

std::variant<PayloadItem, SendFailure> parse_payload_item(const Json& value);
PlaceOptions parse_place_options(const Json* value);

// Unicode White_Space removed at both ends.
std::string trim_white_space(const std::string& text);
// The text after the last "/" or "\"; the whole text when it has neither.
std::string last_path_component(const std::string& path);

}  // namespace orvane::reaper
