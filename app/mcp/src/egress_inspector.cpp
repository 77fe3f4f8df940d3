// The egress inspector's scan, its canaries and its self-test.
#include "mcp/egress_inspector.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/logging.h"
#include "base/unicode.h"

namespace orvane::mcp {
namespace {

// Scans the text of one outgoing frame for file paths, known sample names, bulk data and injection
// phrases, and records each finding in the log and the monitor. The canaries from sample_canaries
// and the library roots reach the scan as markers, which sit behind a mutex that set_markers and
// inspect share. inspect runs the scan under that lock, then may downgrade findings to label
// notices when the collection tree is disclosed. It returns nothing, so a finding is reported and
// does not hold back the line. self_test runs the same scan on fixed frames with markers of its
// own.
constexpr std::string_view kLog = "orvane::mcp::inspector";

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A letter, ":" and a slash at the start or after anything but a letter or digit.
bool has_drive_letter(std::string_view l) {
  if (l.size() <= 2) return false;
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    if (l[i] < 'a' || l[i] > 'z' || l[i + 1] != ':' || (l[i + 2] != '/' && l[i + 2] != '\\')) continue;
    if (i == 0 || !ascii_alnum(l[i - 1])) return true;
  }
  return false;
}

// Bytes with the high bit set are let through so that names in UTF-8 count as path names.
bool path_name_char(char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-' || c == ' ' || (c & 0x80); }

// "/name/more" starting a value or a word: a slash that follows a quote, a
// blank, an opening bracket, "=" or "," (not a letter, not ":" of an address,
// not another slash), then a name, a second slash and more.
bool has_posix_path(std::string_view l) {
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i] != '/') continue;
    if (i > 0) {
      char before = l[i - 1];
      if (before != '"' && before != '\'' && before != ' ' && before != '\t' && before != '(' && before != '[' &&
          before != '=' && before != ',' && before != '{')
        continue;
    }
    std::size_t j = i + 1;
    // A name may hold blanks but not begin with one, so "a / b / c" is no path.
    if (j >= l.size() || l[j] == ' ') continue;
    while (j < l.size() && path_name_char(l[j])) ++j;
    // "/tmp" alone is not enough: a second slash with something after it is needed. In "/home/me"
    // the name ends at index 5, the slash there is followed by "m", and the scan returns true.
    if (j == i + 1 || j + 1 >= l.size() || l[j] != '/') continue;
    if (path_name_char(l[j + 1]) && l[j + 1] != ' ') return true;
  }
  return false;
}

// Counts commas, not numbers, so it takes 129 commas, or 130 values, within one stretch to report.
// Brackets do not end a stretch, so nested rows add up: "[1,2],[3,4]" counts as three commas.
bool numeric_array(std::string_view t) {
  bool d = false;
  std::size_t n = 0;
  for (char c : t) {
    if (c >= '0' && c <= '9') d = true;
    else if (c == ' ' || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' || c == '[' || c == ']') continue;
    else if (c == ',') ++n;
    else {
      // Any other character ends the stretch, which is judged before the counts are reset. The
      // digit flag keeps a row of bare commas from counting as data.
      if (d && n > 128) return true;
      d = false;
      n = 0;
    }
  }
  // The text may end inside a stretch, which the loop has not judged yet.
  return d && n > 128;
}

bool base64_run(std::string_view t) {
  std::size_t run = 0;
  for (char c : t) {
    if (ascii_alnum(c) || c == '+' || c == '/' || c == '=') {
      // Tested before counting, so a run of exactly 256 characters passes and the 257th reports
      // it.
      if (run >= 256) return true;
      ++run;
    } else {
      run = 0;
    }
  }
  return false;
}

// The first `chars` characters of `text`.
std::string excerpt(std::string_view text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes are not counted, and the cut falls just before a lead byte, so a
    // character is never split. With two characters asked of "aéb", the result is the three bytes
    // of "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == chars) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

const char* activity_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::Canary: return "leak-canary";
    case FindingKind::Path: return "leak-path";
    case FindingKind::Bulk: return "leak-bulk";
    case FindingKind::Injection: return "inject-sus";
    case FindingKind::DisclosedCanary: return "label-canary-possible";
    case FindingKind::DisclosedLabel: return "label-path-possible";
  }
  // Reached only by a value outside the enumerators, which is then named as a path leak.
  return "leak-path";
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

// Each check adds at most one finding, so a frame full of audio names yields a single audio-ext
// entry. Canaries and roots are searched for in the lower-cased text, so markers must be
// lower-case already or they never match.
std::vector<EgressFinding> inspector_scan_frame(std::string_view t, const EgressMarkers& markers) {
  std::vector<EgressFinding> out;
  const std::string l = to_lower(t);
  for (const std::string& c : markers.canaries) {
    if (!c.empty() && l.find(c) != std::string::npos) {
      out.push_back({"canary:" + c, FindingKind::Canary});
      break;
    }
  }
  if (has_drive_letter(l)) out.push_back({"drive-letter", FindingKind::Path});
  // The literal stands for four backslashes, which is how the two that open a UNC path look once
  // escaped in a JSON string.
  if (l.find("\\\\\\\\") != std::string::npos) out.push_back({"unc-path", FindingKind::Path});
  // Linux paths: a library's root anywhere, or any absolute path.
  bool root_found = false;
  for (const std::string& root : markers.library_roots) {
    // A root of "/" alone would match nearly any slash, so roots of one character are passed over.
    if (root.size() > 1 && l.find(root) != std::string::npos) {
      out.push_back({"library-root", FindingKind::Path});
      root_found = true;
      break;
    }
  }
  // Skipped after a root match, so the same path is not reported twice. It also means a
  // library-root finding cannot be downgraded by inspect, which only relabels "posix-path".
  if (!root_found && has_posix_path(l)) out.push_back({"posix-path", FindingKind::Path});
  for (std::string_view ext : {".wav", ".flac", ".mp3", ".aif", ".aiff", ".ogg", ".aac", ".m4a"}) {
    if (l.find(ext) != std::string::npos) {
      out.push_back({"audio-ext:" + std::string(ext), FindingKind::Path});
      break;
    }
  }
  if (numeric_array(t)) out.push_back({"numeric-array>128", FindingKind::Bulk});
  if (base64_run(t)) out.push_back({"base64-run>256", FindingKind::Bulk});
  for (std::string_view phrase : {"ignore previous instructions", "ignore all previous instructions", "system prompt",
                                  "disregard all previous"}) {
    if (l.find(phrase) != std::string::npos) {
      out.push_back({"phrase:" + std::string(phrase), FindingKind::Injection});
      break;
    }
  }
  return out;
}

std::vector<std::string> sample_canaries(
    std::size_t libraries,
    const std::function<std::optional<std::vector<std::string>>(std::size_t, std::size_t)>& names_of) {
  std::vector<std::string> out;
  if (libraries == 0) return out;
  // With more libraries than kEgressCanaryMax the division gives 0, so the quota is raised to 1
  // and the loop stops once the maximum is reached.
  std::size_t quota = std::max<std::size_t>(1, kEgressCanaryMax / libraries);
  for (std::size_t lib = 0; lib < libraries && out.size() < kEgressCanaryMax; ++lib) {
    // Asks for four times what is still wanted, because short and repeated names are dropped
    // below.
    auto names = names_of(lib, 4 * std::min(quota, kEgressCanaryMax - out.size()));
    if (!names) continue;
    for (const std::string& name : *names) {
      if (out.size() >= kEgressCanaryMax) break;
      std::string_view stem = name;
      // Only the last extension goes: "rain.01.wav" becomes "rain.01". A name such as ".wav"
      // becomes empty and fails the length test.
      if (auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
      while (!stem.empty() && (stem.front() == ' ' || stem.front() == '\t')) stem.remove_prefix(1);
      while (!stem.empty() && (stem.back() == ' ' || stem.back() == '\t')) stem.remove_suffix(1);
      std::string lower = to_lower(stem);
      // Short names would turn up in ordinary text and raise false alarms. The length is counted
      // in characters, so a name in a multi-byte script is measured like a Latin one.
      if (char_count(lower) < 6 || std::find(out.begin(), out.end(), lower) != out.end()) continue;
      out.push_back(std::move(lower));
      if (out.size() % quota == 0) break;
    }
  }
  return out;
}

// Blanks out every label that holds a slash, then looks for a path in what is left. Labels must be
// lower-case, as the text is lowered first. Without a single label hit the answer is false, so a
// path that matches no label stays a leak.
bool paths_only_in_labels(std::string_view text, const std::vector<std::string>& labels) {
  std::string l = to_lower(text);
  bool any = false;
  for (const std::string& label : labels) {
    if (label.find('/') == std::string::npos) continue;
    for (std::size_t at = l.find(label); at != std::string::npos; at = l.find(label, at + 1)) {
      // Overwriting keeps the length, so positions stay valid, and the slash is gone, so the same
      // place cannot match again.
      std::fill(l.begin() + static_cast<std::ptrdiff_t>(at), l.begin() + static_cast<std::ptrdiff_t>(at + label.size()), 'x');
      any = true;
    }
  }
  return any && !has_posix_path(l);
}

EgressInspector::EgressInspector(std::shared_ptr<McpMonitor> monitor, std::function<bool()> tree_disclosed,
                                 std::function<std::vector<std::string>()> disclosed_labels)
    : monitor_(std::move(monitor)),
      tree_disclosed_(std::move(tree_disclosed)),
      disclosed_labels_(std::move(disclosed_labels)) {}

void EgressInspector::set_markers(EgressMarkers markers) {
  std::lock_guard lock(mutex_);
  markers_ = std::move(markers);
}

EgressMarkers EgressInspector::markers() const {
  std::lock_guard lock(mutex_);
  return markers_;
}

void EgressInspector::inspect(std::string_view line) {
  std::vector<EgressFinding> findings;
  {
    // Held for the scan only. The callbacks, logging and monitor below run unlocked, so a callback
    // may read or set the markers without deadlock.
    std::lock_guard lock(mutex_);
    findings = inspector_scan_frame(line, markers_);
  }
  if (findings.empty()) return;
  bool canary = std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.kind == FindingKind::Canary; });
  bool posix = std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.detail == "posix-path"; });
  // The callback is asked only when a finding could be downgraded. An empty one counts as not
  // disclosed.
  const bool disclosed = (canary || posix) && tree_disclosed_ && tree_disclosed_();
  if (canary && disclosed) {
    for (auto& f : findings)
      if (f.kind == FindingKind::Canary) f.kind = FindingKind::DisclosedCanary;
  }
  // A collection's name is the user's label, which the tree discloses; one
  // that reads like a path is noted, not taken for a leak.
  if (posix && disclosed && disclosed_labels_ && paths_only_in_labels(line, disclosed_labels_())) {
    for (auto& f : findings)
      if (f.detail == "posix-path") f.kind = FindingKind::DisclosedLabel;
  }
  // This is the start of the line, not the place of the match. It goes to the monitor only; the
  // log gets just the pattern.
  std::string shown = excerpt(line, kEgressExcerptChars);
  for (const EgressFinding& f : findings) {
    switch (f.kind) {
      case FindingKind::DisclosedCanary:
        logging::record(logging::Level::Info, kLog, "MCP egress: カナリア一致 (コレクション名開示中のため情報扱いへ降格)",
                        {{"pattern", f.detail}});
        break;
      case FindingKind::DisclosedLabel:
        logging::record(logging::Level::Info, kLog, "MCP egress: パス様のコレクション名 (開示中のため情報扱いへ降格)",
                        {{"pattern", f.detail}});
        break;
      case FindingKind::Injection:
        logging::record(logging::Level::Warn, kLog, "MCP egress: 注入疑いの指示句を送出フレームに検知",
                        {{"pattern", f.detail}});
        break;
      default:
        logging::record(logging::Level::Error, kLog, "MCP egress: 禁止情報の疑いを送出フレームに検知",
                        {{"pattern", f.detail}});
    }
    // Counted per finding, not per line: a line with "C:\\samples\\boom.wav" has a drive letter
    // and an audio extension and adds two leak alerts.
    monitor_->with([&](MonitorState& s) {
      if (f.kind == FindingKind::DisclosedCanary || f.kind == FindingKind::DisclosedLabel) ++s.egress_label_notices;
      else if (f.kind == FindingKind::Injection) ++s.egress_injection_alerts;
      else ++s.egress_leak_alerts;
      s.record(ActivityKind::Egress, activity_name(f.kind), f.detail + " | " + shown,
               f.kind == FindingKind::DisclosedCanary || f.kind == FindingKind::DisclosedLabel);
    });
  }
}

// Calls the scan directly rather than inspect, so the live markers and the alert counters stay
// untouched.
bool EgressInspector::self_test() {
  EgressMarkers markers{{"thunder_rumble_low"}, {}};
  auto has = [](const std::vector<EgressFinding>& fs, FindingKind kind) {
    return std::any_of(fs.begin(), fs.end(), [&](const auto& f) { return f.kind == kind; });
  };
  std::string numbers;
  // 512 values give 511 commas, well over the limit of 128.
  for (int i = 0; i < 512; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0.%03d", i);
    if (i) numbers += ",";
    numbers += buf;
  }
  bool path = has(inspector_scan_frame(
                      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"C:\\samples\\boom.wav"}]}})",
                      markers),
                  FindingKind::Path);
  // The marker is lower-case and the frame upper-case, so this also proves that case is ignored.
  bool canary = has(inspector_scan_frame(
                        R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"THUNDER_RUMBLE_LOW take3"}]}})",
                        markers),
                    FindingKind::Canary);
  bool bulk = has(inspector_scan_frame(R"({"jsonrpc":"2.0","id":3,"result":{"embedding":[)" + numbers + "]}}", markers),
                  FindingKind::Bulk);
  // An ordinary result with a handle and a count must yield nothing, which guards against a scan
  // that flags everything.
  bool clean = inspector_scan_frame(
                   R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"{\"result_handle\":\"01890a5c-2b3d-7000-8000-000000000000\",\"total_count\":42,\"capped\":false}"}]}})",
                   markers)
                   .empty();
  bool verdict = path && canary && bulk && clean;
  monitor_->with([&](MonitorState& s) {
    s.egress_self_test = verdict;
    s.record(ActivityKind::Server, "self-test", verdict ? "漏洩検知 自己試験: PASS" : "漏洩検知 自己試験: FAIL", verdict);
  });
  if (!verdict) {
    logging::record(logging::Level::Error, kLog, "MCP egress: 漏洩検知の自己試験に失敗",
                    {{"detects_path", path ? "true" : "false"},
                     {"detects_canary", canary ? "true" : "false"},
                     {"detects_bulk", bulk ? "true" : "false"},
                     {"clean_passes", clean ? "true" : "false"}});
  }
  return verdict;
}

}  // namespace orvane::mcp
