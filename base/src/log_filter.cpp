/*
 * Parses a comma-separated filter such as "info,net=debug" and decides by it whether an event
 * passes. A bare level sets the default; "target=level" rules for targets starting with that text.
 * parse() orders the rules and stores the most verbose level, and passes() relies on both.
 */
#include "base/log_filter.h"

#include <algorithm>
#include <optional>

namespace orvane::logging {
namespace {

// Only `text` is lower-cased, so the names in the table must stay in lower case.
std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kNames) {
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return level;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<LogFilter, std::string> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  // `<=` lets the round after a trailing comma run on an empty piece, which is skipped; `start`
  // then passes the end and the loop stops.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view directive = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) continue;
    std::size_t eq = directive.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(directive);
      if (!level) return unexpected("unknown level \"" + std::string(directive) + "\"");
      // With several bare levels the last one wins. For a repeated target the first wins, as the
      // stable sort keeps their written order.
      filter.default_level_ = *level;
      continue;
    }
    std::string_view target = trim(directive.substr(0, eq));
    auto level = parse_level(trim(directive.substr(eq + 1)));
    if (target.empty()) return unexpected("directive \"" + std::string(directive) + "\" names no target");
    if (!level) return unexpected("directive \"" + std::string(directive) + "\" has an unknown level");
    filter.directives_.push_back({std::string(target), *level});
  }
  // Longest target first, so the first match is the deciding one.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter.most_verbose_ = filter.default_level_;
  for (const auto& d : filter.directives_) filter.most_verbose_ = std::max(filter.most_verbose_, d.level);
  return filter;
}

// The longest matching target decides alone, even when it is stricter: with
// "net=debug,net::io=warn" an Info event from "net::io" is refused. Matching is by characters, so
// "net" also covers "network".
bool LogFilter::passes(Level level, std::string_view target) const {
  if (level == Level::Off || level > most_verbose_) return false;
  for (const auto& d : directives_) {
    if (target.starts_with(d.target)) return level <= d.level;
  }
  return level <= default_level_;
}

}  // namespace orvane::logging
