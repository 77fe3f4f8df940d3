// Matching, argument reading and the two ways a command runs.
#include "dispatcher/dispatcher.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "blocking_pool.h"
#include "database/catalogue_attempts.h"
#include "database/collection_touches.h"

namespace orvane::commands {

namespace {

// The words a command's failed task is reported with where the window shows
// them by job; any other command is named by itself.
constexpr std::pair<std::string_view, std::string_view> kTaskFailedPrefixes[] = {
    {"scratch_add", "スクラッチ取り込みタスクの実行に失敗: "},
    {"scratch_list", "スクラッチ一覧タスクの実行に失敗: "},
    {"scratch_count", "スクラッチ件数タスクの実行に失敗: "},
    {"scratch_clear", "スクラッチ全消去タスクの実行に失敗: "},
    {"scratch_remove", "スクラッチ削除タスクの実行に失敗: "},
    {"scratch_reorder", "スクラッチ並び替えタスクの実行に失敗: "},
    {"scratch_analysis_state", "スクラッチ解析状態タスクの実行に失敗: "},
    {"read_files_from_clipboard", "クリップボード読み取りタスクの実行に失敗: "},
    {"export_library", "export タスクの実行に失敗: "},
    {"export_collections", "export タスクの実行に失敗: "},
    {"import_library", "import タスクの実行に失敗: "},
    {"import_collections", "import タスクの実行に失敗: "},
    {"finalize_library_imports", "finalize タスクの実行に失敗: "},
    {"predict_import_drops", "予告タスクの実行に失敗: "},
    {"read_ovlib_manifest", "manifest 読込タスクの実行に失敗: "},
    {"read_ovcol_manifest", "manifest 読込タスクの実行に失敗: "},
    {"match_ovlib_root", "マッチングタスクの実行に失敗: "},
    {"match_ovcol", "マッチングタスクの実行に失敗: "},
    {"similar_segments_select", "類似区間の選択タスクの実行に失敗: "},
    {"similar_segments_prefetch", "類似区間の先読みタスクの実行に失敗: "},
    {"resolve_files_by_paths", "パス解決タスクの実行に失敗: "},
    {"resolve_clipboard_files", "クリップボード解決タスクの実行に失敗: "},
    {"resolve_library_file_by_identity", "ライブラリ照合タスクの実行に失敗: "},
    {"search_library_roots", "フォルダの探索に失敗しました: "},
    {"rebind_library_root", "ルートの選び直しに失敗しました: "},
    {"verify_library_locations", "ライブラリの場所の確認に失敗しました: "},
    {"run_portable_matching", "マッチングの実行に失敗しました: "},
    {"run_portable_matching_single", "マッチングの実行に失敗しました: "},
    {"extract_transport_waveform", "波形抽出タスク失敗: "},
    {"play_file", "再生準備タスク失敗: "},
    {"play_file_from", "再生準備タスク失敗: "},
    {"list_audio_devices", "デバイス列挙タスク失敗: "},
    {"get_playback_state", "状態取得タスク失敗: "},
    {"start_clip_drag", "部分 D&D を実行できませんでした: "},
};

std::string task_failed_text(std::string_view command, std::string_view what) {
  for (const auto& [name, prefix] : kTaskFailedPrefixes) {
    if (name == command) return std::string(prefix) + std::string(what);
  }
  return std::string(command) + " タスクの実行に失敗: " + std::string(what);
}

}  // namespace

template <>
Result<std::string, std::string> convert_arg<std::string>(const json::Json& v) {
  return json::as_string(v);
}
template <>
Result<bool, std::string> convert_arg<bool>(const json::Json& v) {
  return json::as_bool(v);
}
template <>
Result<std::uint32_t, std::string> convert_arg<std::uint32_t>(const json::Json& v) {
  return json::as_u32(v);
}
template <>
Result<std::uint64_t, std::string> convert_arg<std::uint64_t>(const json::Json& v) {
  return json::as_u64(v);
}
template <>
Result<std::int64_t, std::string> convert_arg<std::int64_t>(const json::Json& v) {
  return json::as_i64(v);
}
template <>
Result<double, std::string> convert_arg<double>(const json::Json& v) {
  return json::as_f64(v);
}
template <>
Result<json::Json, std::string> convert_arg<json::Json>(const json::Json& v) {
  return v;
}
template <>
Result<std::vector<std::uint32_t>, std::string> convert_arg<std::vector<std::uint32_t>>(const json::Json& v) {
  if (!v.is_array()) return unexpected(std::string("invalid type, expected a sequence"));
  std::vector<std::uint32_t> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto id = json::as_u32(element);
    ORVANE_TRY(id);
    out.push_back(*id);
  }
  return out;
}

const json::Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string not_in_build_text(std::string_view name) {
  return "command `" + std::string(name) + "` is not available in this build yet";
}

// Bodies that wait share this many threads at most; beyond it they queue.
constexpr std::size_t kBlockingThreads = 64;

struct Dispatcher::Pool {
  explicit Pool(unsigned n) : pool(n == 0 ? 1 : n), blocking(kBlockingThreads) {}
  asio::thread_pool pool;
  BlockingPool blocking;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

Dispatcher::Dispatcher(unsigned workers) : pool_(std::make_unique<Pool>(workers)) {}

Dispatcher::~Dispatcher() {
  // Both before the bodies go: queued tasks still call them.
  pool_->pool.join();
  pool_->blocking.join();
}

namespace {

// Text rejections travel as a JSON string.
ValueRejectingBody text_rejecting(CommandBody body) {
  return [body = std::move(body)](const CommandContext& ctx) -> Result<json::Json, json::Json> {
    auto result = body(ctx);
    if (!result) return unexpected(json::Json(std::move(result.error())));
    return std::move(*result);
  };
}

}  // namespace

bool Dispatcher::set_body(std::string_view name, CommandBody body) {
  return set_value_body(name, text_rejecting(std::move(body)), false);
}

bool Dispatcher::set_waiting_body(std::string_view name, CommandBody body) {
  return set_value_body(name, text_rejecting(std::move(body)), true);
}

bool Dispatcher::set_value_body(std::string_view name, ValueRejectingBody body, bool waits) {
  return add_body(name, Body{std::move(body), nullptr, waits});
}

bool Dispatcher::set_text_body(std::string_view name, TextBody body, bool waits) {
  return add_body(name, Body{nullptr, std::move(body), waits});
}

bool Dispatcher::add_body(std::string_view name, Body body) {
  const CommandSpec* spec = find_command(name);
  if (!spec || (body.waits && spec->mode != Mode::Task)) return false;
  bodies_[spec->name] = std::move(body);
  return true;
}

void Dispatcher::run(const shell::AppHandle& app, const CommandSpec& spec, shell::CommandCall& call) {
  auto body = bodies_.find(spec.name);
  if (body == bodies_.end()) {
    call.reply.reject(json::Json(not_in_build_text(spec.name)));
    return;
  }
  Args args(call.name, call.args, app);
  CommandContext ctx{app, call.window_label, args};
  // The collection nodes the command writes are named in its announcement.
  infra::database::CollectionTouchScope touches;
  // A body that throws still answers: the front-end waits for every reply.
  auto failed = [&](const char* what) -> Result<json::Json, json::Json> {
    logging::warn("orvane::commands", "コマンドの実行に失敗しました command={} error={}", spec.name, what);
    return unexpected(json::Json(task_failed_text(spec.name, what)));
  };
  Result<json::Json, json::Json> result = json::Json(nullptr);
  std::optional<std::string> text;
  auto once = [&] {
    result = json::Json(nullptr);
    text.reset();
    try {
      if (body->second.text) {
        auto written = body->second.text(ctx);
        if (written) text = std::move(*written);
        else result = unexpected(json::Json(std::move(written.error())));
      } else {
        result = body->second.run(ctx);
      }
    } catch (const std::exception& e) {
      result = failed(e.what());
    } catch (...) {
      result = failed("unknown failure");
    }
  };
  if (spec.writes == Writes::Databases) {
    // A file another program holds, found so before the command wrote
    // anything, fails it at once: the body has let go of its locks (the write
    // gate, the rebuild lock) by then, the file is waited for holding none,
    // and the command runs again from its start. Past the wait its answer
    // stands, the busy failure naming the file.
    infra::database::run_in_attempts([&] {
      once();
      return !text && !result;
    });
  } else {
    once();
  }
  if (text) {
    call.reply.resolve_text(std::move(*text));
  } else if (result) {
    call.reply.resolve(std::move(*result));
  } else {
    call.reply.reject(std::move(result.error()));
  }
}

bool Dispatcher::invoke(const shell::AppHandle& app, shell::CommandCall call) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (spec->mode == Mode::Immediate) {
    run(app, *spec, call);
    return true;
  }
  {
    std::lock_guard lock(pool_->mutex);
    ++pool_->running;
  }
  auto task = [this, app, spec, call = std::move(call)]() mutable {
    run(app, *spec, call);
    std::lock_guard lock(pool_->mutex);
    if (--pool_->running == 0) pool_->idle.notify_all();
  };
  // A command that writes the databases may wait for a file another
  // program holds: it never keeps a worker the reading commands need.
  auto body = bodies_.find(spec->name);
  if (body != bodies_.end() && (body->second.waits || spec->writes != Writes::Nothing)) {
    pool_->blocking.post(std::move(task));
  } else {
    asio::post(pool_->pool, std::move(task));
  }
  return true;
}

void Dispatcher::drain() {
  std::unique_lock lock(pool_->mutex);
  pool_->idle.wait(lock, [&] { return pool_->running == 0; });
}

}  // namespace orvane::commands
