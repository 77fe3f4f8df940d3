// The process-wide event sink: a file output and a console output, each with
// its own filter, written through spdlog sinks one whole line at a time.
#include "base/logging.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

namespace orvane::logging {
namespace fs = std::filesystem;
namespace {

// One destination with the filter that decides what reaches it.
struct Output {
  LogFilter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
  bool flush_each_line = false;
};

struct Sink {
  std::vector<Output> outputs;
  // The most verbose level of the outputs' filters, so an event above it can be refused without
  // asking them.
  Level most_verbose = Level::Off;
};

// Replaced only by set-up and tests; readers take a copy of the pointer.
std::mutex g_sink_mutex;
// Const once installed. A thread writing through its own copy keeps the sink alive even if
// reset_for_tests drops this one meanwhile.
std::shared_ptr<const Sink> g_sink;
// Copy of the sink's most_verbose that enabled() and record() read without the mutex, so refused
// events cost one atomic load.
std::atomic<int> g_most_verbose{0};

// The open spans of this thread, outermost first; another thread's lines do not show them.
thread_local std::vector<std::string> t_spans;

std::shared_ptr<const Sink> current_sink() {
  std::lock_guard lock(g_sink_mutex);
  return g_sink;
}

// The first sink stays: a second install changes nothing and gives a reason.
bool install(std::shared_ptr<const Sink> sink, std::string& reason) {
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) {
    reason = "an event sink is already installed";
    return false;
  }
  g_most_verbose.store(static_cast<int>(sink->most_verbose));
  g_sink = std::move(sink);
  return true;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

// Padded to five characters so that the targets after it line up.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "  OFF";
}

// Gives "a=1 b=2". Values are written as they are, without quotes or escapes.
std::string format_fields(const Fields& fields) {
  std::string out;
  for (const auto& f : fields) {
    if (!out.empty()) out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
  return out;
}

std::shared_ptr<Sink> make_sink(std::vector<Output> outputs) {
  auto sink = std::make_shared<Sink>();
  for (auto& o : outputs) {
    o.sink->set_pattern("%^%v%$");  // we format the line; colour, where on, spans it
    sink->most_verbose = std::max(sink->most_verbose, o.filter.most_verbose());
  }
  sink->outputs = std::move(outputs);
  return sink;
}

// Dereferences the result unchecked, so pass only texts known to parse, such as the built-in
// filters.
LogFilter must_parse(std::string_view text) { return *LogFilter::parse(text); }

}  // namespace

// An unset variable and an empty one both become "", so later code cannot tell them apart.
LogEnvironment LogEnvironment::from_process() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  return LogEnvironment{get(kFilterVariable), get("ORVANE_PERF"), get("NO_COLOR")};
}

// Lets a caller skip building an event that no output would take. The atomic is only a quick
// refusal; the filters decide.
bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > g_most_verbose.load(std::memory_order_relaxed)) return false;
  auto sink = current_sink();
  if (!sink) return false;
  for (const auto& o : sink->outputs) {
    if (o.filter.passes(level, target)) return true;
  }
  return false;
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        const Fields& fields, std::string_view span_prefix,
                        std::int64_t unix_micros) {
  std::time_t secs = static_cast<std::time_t>(unix_micros / 1'000'000);
  long micros = static_cast<long>(unix_micros % 1'000'000);
  // Division rounds towards zero, so a time before 1970 leaves negative micros: -1 gives 0 s and
  // -1, turned into -1 s and 999999, which prints as 23:59:59.999999 on 31 December 1969.
  if (micros < 0) micros += 1'000'000, --secs;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // UTC whatever the local zone. Time 1700000000000005 at Info, target "net", message "up" and
  // field port=80 give "2023-11-14T22:13:20.000005Z  INFO net: up port=80".
  std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                 micros, level_text(level));
  line += span_prefix;
  line += target;
  line += ": ";
  line += message;
  if (!fields.empty()) {
    line += ' ';
    line += format_fields(fields);
  }
  return line;
}

void record(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  if (static_cast<int>(level) > g_most_verbose.load(std::memory_order_relaxed)) return;
  auto sink = current_sink();
  if (!sink) return;
  std::string line;
  for (const auto& o : sink->outputs) {
    if (!o.filter.passes(level, target)) continue;
    // Formatted when the first output accepts the event and then reused, so both outputs carry the
    // same timestamp and a refused event costs no formatting.
    if (line.empty()) {
      std::string spans;
      // Outer spans come first, as in "load: file{id=3}: ".
      for (const auto& s : t_spans) spans += s + ": ";
      auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
      line = format_line(level, target, message, fields, spans, micros);
    }
    try {
      spdlog::details::log_msg msg(spdlog::string_view_t{}, to_spdlog(level),
                                   spdlog::string_view_t(line.data(), line.size()));
      o.sink->log(msg);
      if (o.flush_each_line) o.sink->flush();
    } catch (const std::exception&) {
      // A line that cannot be written is dropped; the other output still gets it.
    }
  }
}

// The text is fixed here, so later changes to the caller's values do not show in the lines.
Span::Span(std::string name, Fields fields) {
  std::string text = std::move(name);
  if (!fields.empty()) {
    text += '{';
    text += format_fields(fields);
    text += '}';
  }
  t_spans.push_back(std::move(text));
}

// Removes the newest entry, whichever span made it. Spans must therefore end in reverse order and
// on the thread that began them, as local variables do.
Span::~Span() { t_spans.pop_back(); }

// A filter text goes before the perf switch, and the perf switch before "info". An invalid filter
// text gives "info" even when perf is "1".
LogFilter console_filter(const LogEnvironment& env, std::string& diag) {
  if (!env.filter.empty()) {
    auto parsed = LogFilter::parse(env.filter);
    if (parsed) return *parsed;
    diag += fmt::format("[logging] {}=\"{}\" is not a valid filter ({}); using \"info\" instead\n",
                        kFilterVariable, env.filter, parsed.error());
    return must_parse("info");
  }
  if (env.perf == "1") return must_parse(kPerfFilter);
  return must_parse("info");
}

// Problems are gathered in `diag` and printed to stderr at the end, since the log is not up while
// they happen. True means that this call installed a sink with a file output; console only, or a
// sink already in place, gives false.
bool setup_logging(const fs::path& data_root, const LogEnvironment& env) {
  std::string diag;
  fs::path logs_dir = data_root / "logs";
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  fs::path log_file;
  if (ec || !fs::is_directory(logs_dir, ec)) {
    // Without a file the console still gets the log: it is all the user has then.
    diag += fmt::format("[logging] ログディレクトリ作成失敗: {}\n",
                        ec ? ec.message() : std::string("フォルダではありません"));
  } else {
    // Best effort: `ec` is not looked at again, and a folder whose mode cannot be changed is still
    // used.
    fs::permissions(logs_dir, fs::perms::owner_all, ec);
    log_file = prepare_log_folder(logs_dir, diag);
  }
  LogFilter console = console_filter(env, diag);

  std::vector<Output> outputs;
  if (!log_file.empty()) {
    try {
      // The `false` opens for appending, not truncating. The `true` flushes after each line, so
      // lines already logged are not left in the process's buffer if it crashes.
      outputs.push_back({must_parse(kFileFilter),
                         std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file.string(), false),
                         true});
    } catch (const std::exception& e) {
      diag += fmt::format("[logging] ログファイルオープン失敗: {}: {}\n", log_file.string(), e.what());
    }
  }
  // Any non-empty NO_COLOR turns colour off; otherwise spdlog decides by the terminal.
  auto console_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
      env.no_color.empty() ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  outputs.push_back({console, console_sink, false});

  // Must be read before `outputs` is moved into make_sink below.
  bool with_file = outputs.size() > 1;
  std::string reason;
  bool installed = install(make_sink(std::move(outputs)), reason);
  // Without a file the console is all there is, and a sink already in place serves it.
  if (!installed && with_file) diag += fmt::format("[logging] event sink 初期化失敗: {}\n", reason);
  if (!diag.empty()) std::fputs(diag.c_str(), stderr);
  return installed && with_file;
}

namespace {
// Collects console lines into a string for tests.
class BufferSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit BufferSink(std::shared_ptr<std::string> buffer) : buffer_(std::move(buffer)) {}

 protected:
  // base_sink holds its mutex around this call, so appends do not interleave. The lock does not
  // cover a test that reads the buffer.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Takes the bare payload and not the pattern, so the buffer holds no colour codes.
    buffer_->append(msg.payload.data(), msg.payload.size());
    buffer_->push_back('\n');
  }
  void flush_() override {}

 private:
  std::shared_ptr<std::string> buffer_;
};
}  // namespace

// Needed between two installs, because install() refuses while a sink is in place.
void reset_for_tests() {
  std::lock_guard lock(g_sink_mutex);
  g_sink.reset();
  g_most_verbose.store(0);
}

// The console buffer is shared with the caller, who reads the lines from it. An empty `log_file`
// means console only.
void install_for_tests(const LogFilter& console, std::shared_ptr<std::string> console_buffer,
                       const fs::path& log_file) {
  std::vector<Output> outputs;
  if (!log_file.empty()) {
    outputs.push_back({must_parse(kFileFilter),
                       std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file.string(), false),
                       true});
  }
  outputs.push_back({console, std::make_shared<BufferSink>(std::move(console_buffer)), false});
  std::string reason;
  // A refusal is not reported: with a sink already in place, that one stays and this buffer
  // receives nothing.
  install(make_sink(std::move(outputs)), reason);
}

}  // namespace orvane::logging
