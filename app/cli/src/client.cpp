// The client's transport and reply handling.
#include "cli/client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "interrupt_cancel.h"
#include "item_frame_scan.h"
#include "sorted_json.h"
#include "text_lines.h"

namespace orvane::cli {
namespace {

using Clock = std::chrono::steady_clock;
// With `true` in place of `false` the line is one byte shorter, so 25 covers both forms and a line
// measured with it is not longer than its estimate.
constexpr std::size_t kEmptyContinuation = 25;  // {"refs":[],"more":false}\n

const char* const kConnectHint =
    "Orvane appears to be running or still starting, but it did not accept the connection. Wait a moment and run "
    "this command again; if this keeps happening, this environment (a sandbox, for example) may be blocking the "
    "connection to Orvane, so allow this command to connect to it or run it outside the sandbox.";

// With the `replace` handler, bytes that are not UTF-8 come out as the replacement character. The
// default handler would throw on them.
std::string quoted(const std::string& ref) {
  return json::Json(ref).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// The length of quoted(ref), worked out without writing it for the UTF-8
// text nearly every reference is (a list piped in holds 100,000 of them).
std::size_t quoted_size(const std::string& ref) {
  // Replacing invalid bytes changes the length in a way the loop below does not count, so such a
  // reference is measured by writing it out.
  if (!is_valid_utf8(ref)) return quoted(ref).size();
  std::size_t n = ref.size() + 2;
  for (const char c : ref) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\' || b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r') n += 1;
    else if (b < 0x20) n += 5;
  }
  return n;
}

bool is_unsigned(const SortedJson& v) { return v.is_number_unsigned(); }

std::string trim_right(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  return std::string(text.substr(0, end));
}

class StderrProgress final : public ProgressDisplay {
 public:
  bool show(std::string_view text) override {
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so a shorter text leaves nothing of a longer one. No newline is written, so the next
    // text lands on the same line.
    std::string line = "\r" + std::string(text) + "\x1b[K";
    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
  }
  bool erase() override { return std::fputs("\r\x1b[K", stderr) >= 0 && std::fflush(stderr) == 0; }
};

// Decimal megabytes with one decimal place: 2500000 gives "2.5".
std::string megabytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1000000.0);
  return buf;
}

// The unreadable-file line of a probe result, if the item says so.
std::optional<std::string> unreadable_line(const SortedJson& value) {
  // A missing `readable`, or a value other than `false`, gives no line, so an item counts as
  // unreadable when it says so outright.
  if (!value.is_object() || !value.contains("readable") || value["readable"] != false) return std::nullopt;
  std::string reason = value.contains("reason") && value["reason"].is_string() ? value["reason"].get<std::string>() : "unknown reason";
  std::string path = value.contains("path") && value["path"].is_string() ? value["path"].get<std::string>() : "";
  return "Orvane cannot read this file as audio (" + reason + "): " + path + " (unreadable)";
}

// Reads one line at a time and tries the cheap scans before a full parse. The two flags say which
// scan succeeded for the current line; the caller then asks `take_scanned`, then `take_reply`, and
// parses the text itself when both give null. The progress display is handled here too, so that
// callers need not clear it before they print list rows.
class ReplyReader {
 public:
  // `member`: the member a paths or ids list prints, whose item frames are
  // scanned for it instead of being read whole; `whole`: a json or ndjson
  // list, whose items are scanned and passed on as the frame holds them;
  // `replies`: a single reply is scanned too, to be printed from its text.
  ReplyReader(const NextLine& next, ProgressDisplay* progress, std::optional<std::string_view> member, bool whole,
              bool replies)
      : next_(next), progress_(progress), member_(member), whole_(whole), replies_(replies) {}

  // The next line with heartbeat progress shown on the way; valid until the
  // next take.
  const ReplyLine& take() {
    // Cleared before reading, so that an end or error line, which returns early below, cannot pass
    // off the scan of an earlier line as its own.
    scanned_ = reply_scanned_ = false;
    line_ = next_();
    if (line_.kind != ReplyLine::Kind::Line) return line_;
    if (member_) scanned_ = scan_item_frame_into(line_.text, *member_, scan_);
    else if (whole_) scanned_ = scan_whole_item_frame_into(line_.text, scan_);
    // The single reply scan runs where the item scan did not succeed, so at most one of the two
    // flags is set after a take.
    if (!scanned_ && replies_) reply_scanned_ = scan_single_reply_into(line_.text, reply_);
    if (!progress_) return line_;
    if (scanned_ || reply_scanned_) {  // an item frame or a single reply, so no heartbeat
      erase();
      return line_;
    }
    auto parsed = json::parse_strict(trim_right(line_.text));
    // A heartbeat that carries nothing besides its own member has no text to show. It falls
    // through to the check below, which leaves the text already on the terminal in place.
    if (parsed && parsed->is_object() && parsed->value("heartbeat", json::Json()) == true && parsed->size() > 1) {
      // After one failed write the display is dropped for the rest of the run, and later takes
      // return before the parsing that serves it alone.
      if (!progress_->show(progress_text(to_sorted(*parsed)))) progress_ = nullptr;
      else shown_ = true;
      return line_;
    }
    auto frame = parse_reply_frame(line_.text);
    // Whatever is not a heartbeat, a broken line included, may lead to output, so the progress
    // text is removed before the caller sees the line.
    if (!(frame && frame->kind == ReplyFrame::Kind::Heartbeat)) erase();
    return line_;
  }

  void erase() {
    // Nothing is written unless a text is showing, so calling this repeatedly is harmless.
    if (shown_ && progress_ && !progress_->erase()) progress_ = nullptr;
    shown_ = false;
  }

  // The last line taken, when it was an item frame the scan could read; valid
  // until the next take, which scans into the same room.
  const ScannedItems* take_scanned() { return std::exchange(scanned_, false) ? &scan_ : nullptr; }
  // The same for a single reply the scan could read.
  const ScannedReply* take_reply() { return std::exchange(reply_scanned_, false) ? &reply_ : nullptr; }
  bool scans_whole_items() const { return whole_; }
  std::optional<std::string_view> scanned_member() const { return member_; }

 private:
  // Held by reference, so the function passed to the constructor must outlive the reader.
  const NextLine& next_;
  // Null means no display, either from the start or since a write to it failed.
  ProgressDisplay* progress_;
  std::optional<std::string_view> member_;
  bool whole_ = false;
  bool replies_ = false;
  ReplyLine line_;
  ScannedItems scan_;
  ScannedReply reply_;
  bool scanned_ = false;
  bool reply_scanned_ = false;
  bool shown_ = false;
};

// `frame` or, for an item frame the scan read, `scanned`.
CliOutcome handle_list(const ParsedCommand& command, ReplyReader& reader, ByteOutput& out, ReplyFrame frame,
                       const ScannedItems* scanned) {
  ListOutput list(command, out);
  const bool whole = reader.scans_whole_items();
  // Item frames are numbered from 0 without gaps. After frames 0 and 1, a frame 3 fails with
  // "expected 2, got 3", so a lost or repeated frame cannot pass as a full list.
  std::uint64_t expected = 0;
  auto internal = [](std::string message) { return CmdError::make("internal", std::move(message)); };
  auto out_of_order = [&](std::uint64_t seq) {
    return list.fail(internal("frames arrived out of order (expected " + std::to_string(expected) + ", got " +
                              std::to_string(seq) + ")"));
  };
  while (true) {
    if (scanned) {
      if (scanned->seq != expected) return out_of_order(scanned->seq);
      ++expected;
      for (std::size_t i = 0; i < scanned->size(); ++i)
        if (auto w = whole ? list.add_item_text(*scanned->value(i)) : list.add_member_text(scanned->value(i)); !w)
          return list.fail_write(w.error());
      // Done after each frame rather than at the end, so a failed write stops the reading at that
      // frame.
      if (auto w = list.flush_lines(); !w) return list.fail_write(w.error());
    } else switch (frame.kind) {
      case ReplyFrame::Kind::Items:
        if (frame.seq != expected) return out_of_order(frame.seq);
        ++expected;
        for (const auto& item : frame.items) {
          // The extra line is added beside the item, not in place of it: `list.add` below still
          // runs, so the item is part of the rows compared with the count at the end.
          if (command.spec->probe)
            if (auto line = unreadable_line(item)) list.add_unreadable_line(*line);
          if (auto w = list.add(item); !w) return list.fail_write(w.error());
        }
        if (auto w = list.flush_lines(); !w) return list.fail_write(w.error());
        break;
      case ReplyFrame::Kind::End: {
        // The sequence check cannot notice items lost within a frame or after the last one
        // received, but the count can. Frames of 3 and 2 items followed by a count of 6 fail with
        // "received 5 items but the list says 6".
        if (frame.count != list.rows())
          return list.fail(internal("received " + std::to_string(list.rows()) + " items but the list says " +
                                    std::to_string(frame.count)));
        if (!frame.rest.contains("error")) return list.finish(frame.rest);
        // Copied before the erase, which destroys the member. The error then goes to
        // `finish_with_error` separately from the remaining members.
        SortedJson error_value = frame.rest["error"];
        frame.rest.erase("error");
        auto error = cmd_error_from_json(error_value);
        return list.finish_with_error(
            error ? *error : internal("broken error in the end of the list: " + dump_compact(error_value)), frame.rest);
      }
      case ReplyFrame::Kind::ErrorFrame:
        return list.fail(*frame.error);
      // A heartbeat between item frames leaves `expected` as it is and just leads to the next
      // line.
      case ReplyFrame::Kind::Heartbeat:
        break;
      case ReplyFrame::Kind::Reply:
      case ReplyFrame::Kind::ErrorWithResult:
        return list.fail(internal("unexpected single reply inside a list"));
    }
    const ReplyLine& line = reader.take();
    if (line.kind == ReplyLine::Kind::Error) return list.fail(internal(line.text));
    if (line.kind == ReplyLine::Kind::End) return list.fail(internal("the connection closed before the end of the list"));
    // The assignment matters in both cases: a scanned line goes round again with `frame` left
    // stale but unused, and any other line sets `scanned` to null so that the next turn looks at
    // the freshly parsed frame.
    if ((scanned = reader.take_scanned())) continue;
    auto next = parse_reply_frame(line.text);
    if (!next) return list.fail(internal("broken frame (" + next.error() + ")"));
    frame = std::move(*next);
  }
}

// A single reply whose result carries the items of a list command.
CliOutcome list_in_single_reply(const ParsedCommand& command, ByteOutput& out, SortedJson result,
                                const std::optional<CmdError>& error) {
  // Callers check with `holds_item_list` first, so `items` is there and is an array. What is left
  // once `items` and `count` are removed takes the part that `rest` has at the end of a framed
  // list.
  ListOutput list(command, out);
  SortedJson items = result["items"];
  result.erase("items");
  result.erase("count");
  for (const auto& item : items) {
    if (command.spec->probe)
      if (auto line = unreadable_line(item)) list.add_unreadable_line(*line);
    if (auto w = list.add(item); !w) return list.fail_write(w.error());
  }
  return error ? list.finish_with_error(*error, result) : list.finish(result);
}

// A failed write or flush replaces the given outcome, even one that already reports an error:
// status 5 and the write error are returned instead.
CliOutcome write_frame_outcome(ByteOutput& out, const std::string& frame, CliOutcome outcome) {
  auto written = out.write(frame);
  if (written) written = out.flush();
  if (!written) return CliOutcome{{"could not write the output: " + written.error()}, 5};
  return outcome;
}

// A single reply printed from its text where the scan vouched for it: the
// bytes, lines and status the parsed frame gives, without building the
// result (a grouped `get stats` is a megabyte of it). None where its items
// are not ones the scan passes on: the general reader then reads the line.
std::optional<CliOutcome> print_scanned_reply(const ParsedCommand& command, const ReplyReader& reader,
                                              const ScannedReply& reply, ByteOutput& out) {
  // Each return of none below comes before the first write to `out`. That order has to stay,
  // because the caller then parses the same line and prints it in full, and anything written here
  // would appear twice.
  std::optional<CmdError> error;
  if (!reply.ok) {
    auto value = json::parse_strict(reply.error);
    if (!value) return std::nullopt;
    error = cmd_error_from_reply(to_sorted(*value));
  }
  const auto items = std::find_if(reply.members.begin(), reply.members.end(),
                                  [](const auto& member) { return member.first == "items"; });
  // The member's text is still raw JSON, so its first character tells an array from other values.
  // A reply whose `items` is no array is printed like any other reply.
  if (command.spec->reply == ReplyKind::Items && items != reply.members.end() && items->second.front() == '[') {
    const auto member = reader.scanned_member();
    ScannedItems scanned;
    if (!(member ? scan_member_items_into(items->second, *member, scanned) : scan_whole_items_into(items->second, scanned)))
      return std::nullopt;
    SortedJson rest = SortedJson::object();
    for (const auto& [key, text] : reply.members) {
      // The same two members that `list_in_single_reply` removes are left out, so both paths
      // finish the list with the same remainder.
      if (key == "items" || key == "count") continue;
      auto value = json::parse_strict(text);
      if (!value) return std::nullopt;
      rest[std::string(key)] = to_sorted(*value);
    }
    ListOutput list(command, out);
    for (std::size_t i = 0; i < scanned.size(); ++i)
      if (auto w = member ? list.add_member_text(scanned.value(i)) : list.add_item_text(*scanned.value(i)); !w)
        return list.fail_write(w.error());
    return error ? list.finish_with_error(*error, rest) : list.finish(rest);
  }
  if (reply.ok) {
    // The text goes out as it was received, with the newline added here, so a large result is
    // neither built nor written anew.
    auto written = out.write(reply.frame);
    if (written) written = out.write("\n");
    if (written) written = out.flush();
    if (!written) return CliOutcome{{"could not write the output: " + written.error()}, 5};
    return CliOutcome{};
  }
  CliOutcome failed{error_lines(*error), exit_code_for(error->code)};
  // In a line format the output holds rows for other programs to read, so the error goes into the
  // messages alone and the result is not printed.
  if (is_line_format(command)) return failed;
  // The members are written in alphabetical order, `api_version`, `error`, `ok`, `result`, as
  // sorted JSON has them. The result is appended as raw text; the two extra bytes reserved are for
  // the closing brace and the newline.
  std::string frame = "{\"api_version\":1,\"error\":" + dump_compact(cmd_error_json(*error)) + ",\"ok\":false,\"result\":";
  frame.reserve(frame.size() + reply.result.size() + 2);
  frame.append(reply.result);
  frame += "}\n";
  return write_frame_outcome(out, frame, std::move(failed));
}

// The command must be a list command as well: another command's result may have an `items` member
// of its own and is printed as a plain reply.
bool holds_item_list(const ParsedCommand& command, const SortedJson& result) {
  return command.spec->reply == ReplyKind::Items && result.is_object() && result.contains("items") &&
         result["items"].is_array();
}

}  // namespace

CmdRequest request_of(const ParsedCommand& command) {
  CmdRequest r;
  r.verb = std::string(command.spec->verb);
  if (command.spec->target) r.target = std::string(*command.spec->target);
  r.refs = command.refs;
  r.flags = command.flags;
  r.typed = command.typed;
  // A paths or ids listing prints one member of each item, so a command that
  // chooses its own fields is asked for that one only: the program then reads
  // and sends no more than is printed.
  const auto member = command.spec->probe ? std::nullopt : printed_member(command);
  const bool own_fields = std::any_of(command.spec->options.begin(), command.spec->options.end(),
                                      [](const OptionSpec& o) { return o.name == "fields" && !o.client_side; });
  // A `fields` flag that the command line already gave is kept. Probe commands have no `member`
  // here, so their fields are not narrowed and the members that tell of an unreadable file stay in
  // the reply.
  if (member && own_fields && command.spec->reply == ReplyKind::Items && !r.flags.count("fields"))
    r.flags["fields"] = {std::string(*member)};
  return r;
}

// Gives either one line holding everything, or a first line with the options and no references,
// followed by lines of references. All limits are checked here, before anything is sent, so a
// request that is too large fails whole.
Result<std::vector<std::string>, CmdError> build_request_lines(const CmdRequest& request) {
  std::vector<std::size_t> sizes;
  sizes.reserve(request.refs.size());
  std::size_t refs_bytes = 0;
  for (const auto& ref : request.refs) {
    sizes.push_back(quoted_size(ref));
    refs_bytes += sizes.back() + (sizes.size() > 1 ? 1 : 0);  // and the comma before it
  }
  CmdRequest base = request;
  base.refs.clear();
  std::string whole;
  try {
    whole = request_line_json(base);
  } catch (const std::exception& e) {
    return unexpected(CmdError::make("badArgs", std::string("could not build the request (") + e.what() + ")"));
  }
  // Written whole only when it fits on one line: a long list goes out in
  // continuation lines and is never written as one line first.
  if (whole.size() + refs_bytes <= kRequestLineLimit) return std::vector<std::string>{request_line_json(request)};
  // Tells the receiver that reference lines follow.
  base.more = true;
  std::vector<std::string> lines{request_line_json(base)};
  if (lines[0].size() > kRequestLineLimit)
    return unexpected(CmdError::make("badArgs", "the request is too large (" + std::to_string(lines[0].size()) +
                                                    " bytes without references, the limit is " +
                                                    std::to_string(kRequestLineLimit) + "); pass fewer options per call"));
  std::size_t total = lines[0].size();
  std::vector<std::string> batch;
  // The length of the line being collected, kept up to date without writing it. Quoted references
  // of 5 and 7 bytes give 25 + 5 + 1 + 7 = 38, where the 1 is the comma.
  std::size_t batch_len = kEmptyContinuation;
  auto close_batch = [&](bool more) -> Result<void, CmdError> {
    std::string line = refs_line_json(batch, more);
    // The total includes the first line with the options, not just the references.
    if (total + line.size() > kRequestTotalLimit)
      return unexpected(CmdError::make("badArgs", "the references are over " + std::to_string(kRequestTotalLimit) +
                                                      " bytes in total; pass fewer references per call"));
    total += line.size();
    lines.push_back(std::move(line));
    batch.clear();
    batch_len = kEmptyContinuation;
    return {};
  };
  for (std::size_t i = 0; i < request.refs.size(); ++i) {
    const std::string& ref = request.refs[i];
    const std::size_t e = sizes[i];
    // A reference that does not fit on a line by itself is refused first. The step below can then
    // rely on an emptied batch having room for it.
    if (e + kEmptyContinuation > kRequestLineLimit)
      return unexpected(CmdError::make("badArgs", "one reference is too long (" + std::to_string(e) +
                                                      " bytes, one line can hold " +
                                                      std::to_string(kRequestLineLimit - kEmptyContinuation) + " bytes)"));
    // The batch is closed before the reference that would overflow it, and that reference starts
    // the next one. The 1 is the comma, needed because the batch is not empty here.
    if (!batch.empty() && batch_len + 1 + e > kRequestLineLimit)
      if (auto closed = close_batch(true); !closed) return unexpected(closed.error());
    batch_len += (batch.empty() ? 0 : 1) + e;
    batch.push_back(ref);
  }
  // The last batch goes out with `more` false, which no line before it has, so the receiver can
  // tell where the references end.
  if (auto closed = close_batch(false); !closed) return unexpected(closed.error());
  return lines;
}

// Tells the kinds of frame apart by the members they have, and the order of the tests is part of
// the rules. The end of a list may carry an `error` of its own, so `end` has to be tested before
// the bare `error`, or such a list would be taken for one that failed outright.
Result<ReplyFrame, std::string> parse_reply_frame(std::string_view line) {
  auto parsed = json::parse_strict(trim_right(line));
  if (!parsed) return unexpected("not JSON (" + parsed.error() + ")");
  if (!parsed->is_object()) return unexpected(std::string("unknown reply frame"));
  SortedJson o = to_sorted(*parsed);
  ReplyFrame f;
  // The frame is returned untouched, so a heartbeat relies on the default kind of `ReplyFrame`.
  if (o.contains("heartbeat") && o["heartbeat"] == true) return f;
  if (o.contains("api_version")) {
    if (!o.contains("ok") || !o["ok"].is_boolean()) return unexpected(std::string("single reply without ok"));
    if (o["ok"].get<bool>()) {
      f.kind = ReplyFrame::Kind::Reply;
      f.result = o.contains("result") ? o["result"] : SortedJson(nullptr);
      return f;
    }
    f.error = cmd_error_from_reply(o.contains("error") ? o["error"] : SortedJson(nullptr));
    // A null result counts as none. An error without a result has the kind `Reply` with `error`
    // set, so callers must look at `error` before they use `result` of that kind.
    if (o.contains("result") && !o["result"].is_null()) {
      f.kind = ReplyFrame::Kind::ErrorWithResult;
      f.result = o["result"];
    } else {
      f.kind = ReplyFrame::Kind::Reply;
    }
    return f;
  }
  if (o.contains("seq") && is_unsigned(o["seq"])) {
    if (!o.contains("items") || !o["items"].is_array()) return unexpected(std::string("frame without items"));
    f.kind = ReplyFrame::Kind::Items;
    f.seq = o["seq"].get<std::uint64_t>();
    f.items = o["items"];
    return f;
  }
  if (o.contains("end") && o["end"] == true) {
    if (!o.contains("count") || !is_unsigned(o["count"])) return unexpected(std::string("end without count"));
    f.kind = ReplyFrame::Kind::End;
    f.count = o["count"].get<std::uint64_t>();
    // With its own two members gone, `rest` holds just what the list says beyond its items.
    o.erase("end");
    o.erase("count");
    f.rest = std::move(o);
    return f;
  }
  if (o.contains("error")) {
    f.kind = ReplyFrame::Kind::ErrorFrame;
    f.error = cmd_error_from_reply(o["error"]);
    return f;
  }
  return unexpected(std::string("unknown reply frame"));
}

std::unique_ptr<ProgressDisplay> make_stderr_progress() {
  // When stderr is not a terminal, null is returned and no control sequences end up in a file or
  // pipe.
  if (::isatty(2) != 1) return nullptr;
  return std::make_unique<StderrProgress>();
}

// An item "kick.wav" at stage "reading" with 2500000 of 10000000 bytes gives "orvane: kick.wav:
// reading 2.5 / 10.0 MB". With a total that is missing or zero it ends in "2.5 MB", and without a
// stage it says "working". Members of the wrong type are treated as missing.
std::string progress_text(const SortedJson& hb) {
  std::string text = "orvane: ";
  if (hb.contains("item") && hb["item"].is_string()) text += hb["item"].get<std::string>() + ": ";
  text += hb.contains("stage") && hb["stage"].is_string() ? hb["stage"].get<std::string>() : "working";
  std::optional<std::uint64_t> bytes, total;
  if (hb.contains("bytes") && is_unsigned(hb["bytes"])) bytes = hb["bytes"].get<std::uint64_t>();
  if (hb.contains("total") && is_unsigned(hb["total"])) total = hb["total"].get<std::uint64_t>();
  if (bytes && total && *total > 0) text += " " + megabytes(*bytes) + " / " + megabytes(*total) + " MB";
  else if (bytes && *bytes > 0) text += " " + megabytes(*bytes) + " MB";
  return text;
}

CliOutcome print_error(const CmdError& error, ByteOutput& out) {
  return write_frame_outcome(out, error_reply_frame(error), CliOutcome{error_lines(error), exit_code_for(error.code)});
}

CliOutcome print_error_for(const ParsedCommand& command, const CmdError& error, ByteOutput& out) {
  if (is_line_format(command)) return CliOutcome{error_lines(error), exit_code_for(error.code)};
  return print_error(error, out);
}

namespace {

// What to tell when the answer to a change was lost: the program may have
// been stopped before, while or after it made the change, and a change it
// finished stays made (its undo step goes when it starts again), so the
// change may be there and running it again blindly could make it twice.
std::optional<std::string> lost_answer_hint(const ParsedCommand& command) {
  // A command that changes nothing can simply be run again, so it gets no hint.
  if (!command.spec->changes_data) return std::nullopt;
  if (command.flags.count("dry-run")) return std::string("a --dry-run changes nothing; run it again once Orvane is running");
  const std::string_view target = command.spec->target.value_or("");
  std::string look;
  // A search lists the sound with its rating and tags, with or without the
  // window (show sound only hands a file to the window).
  if (target == "sound") look = "orvane search sounds " + (command.refs.empty() ? std::string("<sound>") : command.refs.front());
  else if (target == "sounds") look = "orvane search sounds with the same selection";
  else if (target == "tag" || target == "tags") look = "orvane get tags";
  else if (target == "collection" || target == "collections") look = "orvane get collections";
  else if (target == "folder") look = "orvane get collections or orvane get libraries";
  else if (target == "library" || target == "libraries") look = "orvane get libraries";
  else if (target == "library-set" || target == "library-sets") look = "orvane get library-sets";
  // A target without a listing named above, or no target at all, falls back to the undo command,
  // whose dry run names the last change.
  const std::string see = look.empty() ? std::string("see whether it was with orvane undo --dry-run")
                                       : "see whether it was with " + look +
                                             " (orvane undo --dry-run names the last change that can still be undone)";
  // This is the one change that can stop between files, the same case `runs_to_its_end` leaves
  // out. Keep the two conditions alike.
  const bool in_part = command.spec->words() == "update libraries" && command.flags.count("autotag-ucs");
  return "the answer was lost after the change was sent, so the change may have been made" +
         std::string(in_part ? " in part" : "") + ": " + see + " before running it again";
}

}  // namespace

// Goes round again for heartbeats alone; any other line settles the outcome. The scans are tried
// first and the general parser last, and all of them work on the same line, which the reader holds
// until the next take.
CliOutcome handle_reply(const ParsedCommand& command, const NextLine& next, ByteOutput& out, ProgressDisplay* progress) {
  // Probe results are looked at for unreadable files, so they are read whole.
  const auto member = command.spec->probe ? std::nullopt : printed_member(command);
  ReplyReader reader(next, progress, member, !command.spec->probe && takes_whole_items(command), !command.spec->probe);
  auto internal = [](std::string message) { return CmdError::make("internal", std::move(message)); };
  CliOutcome outcome;
  while (true) {
    const ReplyLine& line = reader.take();
    if (line.kind == ReplyLine::Kind::Error || line.kind == ReplyLine::Kind::End) {
      CmdError error = internal(line.kind == ReplyLine::Kind::End
                                    ? std::string("the running Orvane closed the connection without an answer")
                                    : line.text);
      if (auto hint = lost_answer_hint(command)) error = std::move(error).with_hint(std::move(*hint));
      outcome = print_error_for(command, error, out);
      break;
    }
    if (auto scanned = reader.take_scanned()) {
      // The frame passed here is a placeholder: `handle_list` looks at `scanned` first and
      // replaces the frame before it reads one.
      outcome = handle_list(command, reader, out, ReplyFrame{}, scanned);
      break;
    }
    if (auto reply = reader.take_reply())
      if (auto printed = print_scanned_reply(command, reader, *reply, out)) {
        outcome = std::move(*printed);
        break;
      }
    auto frame = parse_reply_frame(line.text);
    if (!frame) {
      outcome = print_error_for(command, internal("the running Orvane returned a broken answer (" + frame.error() + ")"), out);
      break;
    }
    if (frame->kind == ReplyFrame::Kind::Heartbeat) continue;
    if (frame->kind == ReplyFrame::Kind::Reply && frame->error) {
      outcome = print_error_for(command, *frame->error, out);
    } else if (frame->kind == ReplyFrame::Kind::Reply) {
      if (holds_item_list(command, frame->result)) {
        outcome = list_in_single_reply(command, out, frame->result, std::nullopt);
      } else {
        CliOutcome ok;
        // The reply is still written in full for an unreadable file; the outcome adds the message
        // and exit status 4.
        if (command.spec->probe)
          if (auto l = unreadable_line(frame->result)) ok = CliOutcome{{*l}, 4};
        outcome = write_frame_outcome(out, single_reply_frame(frame->result), ok);
      }
    } else if (frame->kind == ReplyFrame::Kind::ErrorWithResult) {
      if (holds_item_list(command, frame->result))
        outcome = list_in_single_reply(command, out, frame->result, frame->error);
      else if (is_line_format(command))
        outcome = CliOutcome{error_lines(*frame->error), exit_code_for(frame->error->code)};
      else
        outcome = write_frame_outcome(out, reply_frame_with(frame->result, *frame->error),
                                      CliOutcome{error_lines(*frame->error), exit_code_for(frame->error->code)});
    } else {
      // Item, end and error frames arrive here. An empty list may start with its end frame, since
      // a count of 0 matches the 0 rows so far.
      outcome = handle_list(command, reader, out, std::move(*frame), nullptr);
    }
    break;
  }
  // Needed although `take` erases as well: a connection that ends or fails returns from `take`
  // before that step, and the last progress text would stay in front of the error message.
  reader.erase();
  return outcome;
}

CliOutcome finish_client_run(int status, std::string_view output, std::string_view messages, bool raw, ByteOutput& out) {
  if (raw) out.force_raw();
  if (!output.empty()) {
    auto written = out.write(output);
    if (written) written = out.flush();
    // A failed write takes the place of both the given status and the messages.
    if (!written) return CliOutcome{{"could not write the output: " + written.error()}, 5};
  }
  CliOutcome outcome{split_lines(messages), status};
  return outcome;
}

namespace {

Result<platform::SocketConnection, std::string> connect_within(const std::filesystem::path& data_folder,
                                                               std::chrono::milliseconds budget,
                                                               std::chrono::milliseconds pause) {
  const auto start = Clock::now();
  while (true) {
    auto conn = platform::open_cli_pipe(data_folder);
    if (conn) return conn;
    // Checked after a failed try, so even a budget of zero gets one attempt. With a budget of 1000
    // ms, a pause of 300 ms and tries that fail at once, the tries are at 0, 300, 600, 900 and
    // 1200 ms, so the wait can run past the budget.
    if (Clock::now() - start >= budget) return unexpected(conn.error());
    std::this_thread::sleep_for(pause);
  }
}

NextLine socket_lines(platform::SocketConnection& conn, std::chrono::milliseconds no_progress) {
  // The connection is captured by reference and must outlive the returned function. The time limit
  // starts anew with each call, so a heartbeat line is enough to keep a long operation from timing
  // out.
  return [&conn, no_progress]() -> ReplyLine {
    auto read = conn.read_line_until(kReplyLineLimit + 1, Clock::now() + no_progress);
    switch (read.status) {
      case platform::LineStatus::Line:
        return {ReplyLine::Kind::Line, std::move(read.text)};
      case platform::LineStatus::Eof:
        return {ReplyLine::Kind::End, {}};
      case platform::LineStatus::Partial:
        return {ReplyLine::Kind::Error, "the reply was cut off (" + std::to_string(read.text.size()) + " bytes received)"};
      case platform::LineStatus::TooLong:
        return {ReplyLine::Kind::Error, "one reply line is over " + std::to_string(kReplyLineLimit) + " bytes"};
      case platform::LineStatus::Timeout:
        return {ReplyLine::Kind::Error,
                "no progress from the running Orvane for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(no_progress).count()) + " seconds"};
      case platform::LineStatus::Error:
        return {ReplyLine::Kind::Error, read.error};
    }
    return {ReplyLine::Kind::End, {}};
  };
}

// A change the program makes whole, which Ctrl+C cannot stop part way. The
// UCS auto-tagging stops at the next file when the client goes away, and a
// dry run changes nothing: both end at Ctrl+C as before.
bool runs_to_its_end(const ParsedCommand& command) {
  if (!command.spec->changes_data || command.flags.count("dry-run")) return false;
  return !(command.spec->words() == "update libraries" && command.flags.count("autotag-ucs"));
}

}  // namespace

CliOutcome run_cli_command(const ParsedCommand& command, const std::filesystem::path& data_folder,
                           std::optional<platform::SocketConnection> probe, ByteOutput& out, bool wait_for_ready,
                           const ClientTiming& timing) {
  // Built before any connection is made or waited for, so wrong arguments fail at once with status
  // 2.
  auto lines = build_request_lines(request_of(command));
  if (!lines) {
    CmdError e = CmdError::make("badArgs", lines.error().message);
    return finish_client_run(2, is_line_format(command) ? std::string() : error_reply_frame(e),
                             e.message + " (" + e.code + ")", false, out);
  }
  // Fixed once, outside the loop, so that all retries share one budget and a program that keeps
  // answering "not ready" cannot extend the wait.
  const auto deadline = Clock::now() + timing.ready_budget;
  auto budget = [&] {
    if (!wait_for_ready) return timing.connect_budget;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  };
  while (true) {
    platform::SocketConnection conn;
    if (probe) {
      conn = std::move(*probe);
      // The given connection serves the first round alone; a retry has to open a new one.
      probe.reset();
    } else {
      auto opened = connect_within(data_folder, budget(), timing.retry_pause);
      if (!opened)
        return print_error_for(command,
                               CmdError::make("internal", "Could not connect to Orvane: " + opened.error()).with_hint(kConnectHint),
                               out);
      conn = std::move(*opened);
    }
    // Taken before the request goes out: the reply may begin at once.
    std::optional<InterruptCancels> interrupts;
    // A command with a stop notice is cancelled on Ctrl+C. A change that runs to its end is waited
    // for. For other commands nothing is set up here.
    if (auto notice = stop_notice(command))
      interrupts.emplace(conn, InterruptMode::Cancel, *notice);
    else if (runs_to_its_end(command)) interrupts.emplace(conn, InterruptMode::Wait);
    std::optional<std::string> send_failure;
    for (const auto& line : *lines) {
      if (auto sent = conn.write_all(line); !sent) {
        // Sending stops but the run goes on: the program may have answered before it closed the
        // connection, and that answer tells more than the failed write.
        send_failure = sent.error();
        break;
      }
    }
    NextLine reader = socket_lines(conn, timing.no_progress);
    NextLine next = reader;
    if (wait_for_ready) {
      // Heartbeats while the program thinks say nothing of its readiness:
      // the first other line does. A reply with a result, which the scan
      // reads without building it, is an answer.
      ReplyLine first = reader();
      bool not_ready = false;
      for (ScannedReply answer; first.kind == ReplyLine::Kind::Line && !scan_single_reply_into(first.text, answer);) {
        auto frame = parse_reply_frame(first.text);
        if (frame && frame->kind == ReplyFrame::Kind::Heartbeat) {
          first = reader();
          continue;
        }
        // A program without its window refuses the window's verbs for as
        // long as it runs: that is its answer, not a start still going on.
        not_ready = frame && frame->kind == ReplyFrame::Kind::Reply && frame->error && frame->error->code == "notReady" &&
                    !is_window_unavailable(*frame->error);
        break;
      }
      // Another round is worth starting only if the pause ends before the deadline. Otherwise the
      // "not ready" reply already in hand is passed on and printed as the answer. A new round
      // sends all the request lines again on a new connection.
      if (not_ready && Clock::now() + timing.retry_pause < deadline) {
        conn.close();
        std::this_thread::sleep_for(timing.retry_pause);
        continue;
      }
      // The first line has already been taken off the connection, so it is given back once before
      // reading goes on; without this `handle_reply` would miss the answer or the first frame of a
      // list. `reader` is captured by reference and stays alive until this round ends.
      next = [first = std::move(first), used = false, &reader]() mutable {
        if (!used) {
          used = true;
          return std::move(first);
        }
        return reader();
      };
    }
    auto progress = make_stderr_progress();
    CliOutcome outcome = handle_reply(command, next, out, progress.get());
    interrupts.reset();
    if (send_failure) {
      outcome.messages.push_back("could not send the whole request (" + *send_failure + ")");
      // A status that already reports a failure is kept; a success becomes 5, because the program
      // may have acted on part of the request.
      if (outcome.exit_status == 0) outcome.exit_status = 5;
    }
    return outcome;
  }
}

}  // namespace orvane::cli
