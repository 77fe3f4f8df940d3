/*
 * Runs the launcher as a child process and turns what it prints and how it ends into a CliRun or a
 * text for the user. run_orvane_cli blocks its caller while a second thread drains the child's
 * output, so it belongs on a worker thread. The message functions at the end take results back to
 * the main thread, where the host API is called.
 */
#include "library/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "api.h"
#include "library/child_process.h"
#include "log.h"
#include "main_queue.h"
#include "private_dir.h"
#include "state.h"
#include "utf8.h"

namespace orvane::reaper {
namespace {

// Compares plain values because UTF-8 bytes can be negative as char, which std::isspace does not
// accept.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Owns the read end of the pipe and closes it when run ends. The text and the flag belong to the
// reading thread until it is joined.
struct Reader {
  int fd = -1;
  std::string text;
  bool overflow = false;
  void run() {
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Past the cap the pipe is still drained, so the launcher never
      // blocks on it, but nothing more is kept.
      if (text.size() + static_cast<size_t>(n) > kLauncherOutputCap) {
        // The whole chunk is dropped, yet a later, smaller one may still fit, so the text can have
        // a gap. run_orvane_cli does not parse it once this flag is set.
        overflow = true;
        continue;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  }
};

}  // namespace

// Follows symbolic links, so the target's type, owner and mode are what count. Mode 0755 passes
// and 0775 is refused for its group write bit.
std::string launcher_refusal(const std::string& launcher) {
  if (launcher.empty() || launcher[0] != '/') return "the launcher path is not absolute";
  struct stat st {};
  if (::stat(launcher.c_str(), &st) != 0) return os_error_text(errno);
  if (!S_ISREG(st.st_mode)) return "the launcher is not a regular file";
  if (st.st_uid != ::getuid() && st.st_uid != 0) return "the launcher belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "the launcher may be changed by other users";
  return {};
}

// A relative "-kick.wav" becomes "./-kick.wav", which names the same file.
std::string path_argument(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

std::optional<Json> pick_reply(const std::string& output) {
  if (!valid_utf8(output)) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= output.size()) {
    const size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Searches from the end, so log lines before or after the reply do no harm: "start", {"a":1},
  // "done" gives the object. Parsing is told not to throw, and a broken line is passed over for an
  // earlier one.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    size_t first = 0;
    while (first < it->size() && is_space((*it)[first])) ++first;
    if (first == it->size() || (*it)[first] != '{') continue;
    Json value = Json::parse(*it, nullptr, false);
    if (!value.is_discarded()) return value;
  }
  return std::nullopt;
}

// Either failure or exit_code is set on return, not both. The reply can be empty even with exit
// code 0.
CliRun run_orvane_cli(const std::string& launcher, const std::vector<std::string>& args) {
  CliRun run;
  if (auto refusal = launcher_refusal(launcher); !refusal.empty()) {
    run.failure = "Orvane could not be started (" + launcher + "): " + refusal;
    return run;
  }
  int out[2];
  // Close-on-exec keeps other programs the host starts meanwhile from inheriting the write end,
  // which would hold back the reader's end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.failure = "Orvane could not be started (" + launcher + "): " + os_error_text(errno);
    return run;
  }
  std::vector<std::string> words{launcher};
  words.insert(words.end(), args.begin(), args.end());
  int error = 0;
  std::optional<ChildProcess> child = ChildProcess::start(launcher, std::move(words), out[1], error);
  ::close(out[1]);
  if (!child) {
    ::close(out[0]);
    run.failure = "Orvane could not be started (" + launcher + "): " + os_error_text(error);
    return run;
  }
  Reader reader;
  reader.fd = out[0];
  // Must run before the wait: a child that fills the pipe would otherwise block until the time
  // limit. The thread refers to the local reader, so each return below joins it first.
  std::thread reading([&reader] { reader.run(); });
  const std::optional<int> code =
      child->wait(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kLauncherLimit).count()));
  // Tested before the empty code below, which would report this case as a timeout.
  if (child->ended_unread()) {
    reading.join();
    run.failure = kLauncherCodeTaken;
    return run;
  }
  // The kill comes before the join because the reader ends only when the write end is closed.
  if (!code) {
    child->kill();
    child->wait(-1);
    reading.join();
    run.failure = "Orvane did not answer within 15 seconds";
    return run;
  }
  reading.join();
  run.exit_code = *code;
  if (reader.overflow) {
    log_line("orvane-cli の出力が 4 MiB を超えたので読まない");
  } else {
    run.reply = pick_reply(reader.text);
  }
  return run;
}

// Prefers the launcher's own message, with its hint on a second line, then the failure text, then
// the exit code. The type checks matter because get throws on a value that is not a string.
std::string cli_failure_text(const CliRun& run) {
  if (run.reply && run.reply->is_object()) {
    auto error = run.reply->find("error");
    if (error != run.reply->end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        std::string text = message->get<std::string>();
        auto hint = error->find("hint");
        if (hint != error->end() && hint->is_string() && !hint->get<std::string>().empty()) {
          text += "\n" + hint->get<std::string>();
        }
        return text;
      }
    }
  }
  if (run.failure) return *run.failure;
  const int code = run.exit_code.value_or(0);
  if (code == 3) return "Orvane is not running.";
  return "Orvane could not accept the request (exit code " + std::to_string(code) + ").";
}

void show_user_message(const std::string& text) {
  log_line("message: " + text);
  const RequiredApi* api = required_api();
  if (!api) return;
  const bool has_nul = text.find('\0') != std::string::npos;
  api->ShowMessageBox(has_nul ? "" : text.c_str(), "Orvane", 0);
}

void post_console_message(std::string text) {
  if (extension_state().shutting_down.load()) return;
  post_job([text = std::move(text)] {
    if (const RequiredApi* api = required_api()) api->ShowConsoleMsg(text.c_str());
  });
}

// The flag is read when posting, not when the job runs. During shutdown only a log line remains.
void post_user_message(std::string text) {
  if (extension_state().shutting_down.load()) {
    log_line("終了中のためメッセージを出せない");
    return;
  }
  post_job([text = std::move(text)] { show_user_message(text); });
}

}  // namespace orvane::reaper
