// Dragging sounds out of the window: whole files (start_files_drag) and a
// range cut into a clip while the drag goes on (start_clip_drag), and the
// deletion of a clip a DAW has replaced with its own copy.
#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/logging.h"
#include "base/named_thread.h"
#include "clip_places.h"
#include "commands_export/register.h"
#include "database/db.h"
#include "domain_export/clip_folder.h"
#include "domain_export/drag_clip.h"
#include "domain_export/drag_endings.h"
#include "domain_export/drag_ghost.h"
#include "domain_export/export_guard.h"
#include "platform/window_under_pointer.h"

namespace orvane::commands::export_commands {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
namespace ex = domain::export_files;
using Reply = Result<json::Json, std::string>;
using std::chrono::milliseconds;
using domain::export_files::CleanupWaits;

constexpr std::string_view kNoFolder =
    "ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください";
// A drop target asks for the files when the button goes up; a clip still
// being written is awaited that long at most.
constexpr milliseconds kServeWait{20'000};
// A drag still running after this is given up by its command.
constexpr auto kDragBound = std::chrono::minutes(30);

// A registered DragCleanup brings its own waits and times; otherwise the process-wide waits go
// with default times.
DragCleanup cleanup_of(const shell::AppHandle& app) {
  if (auto given = app.state().try_get<DragCleanup>()) return *given;
  return DragCleanup{drag_cleanup_waits(), {}};
}

ex::HandedClips& handed_clips() {
  static ex::HandedClips clips;  // one list per process; it does not survive a restart
  return clips;
}

// The closure holds its own copy of the handle, because the pushers and the end callback may run
// it after the command has returned.
ex::EvalScript main_page(const shell::AppHandle& app) {
  return [app](const std::string& script) { return app.host().run_script(shell::kMainLabel, script); };
}

// A registered state whose function is empty counts as no state, so callers never get a query they
// can't call.
std::optional<ex::PlaybackQuery> playback_query(const shell::AppHandle& app) {
  if (auto p = app.state().try_get<DragPlayback>(); p && p->query) return p->query;
  return std::nullopt;
}

PointerLookup pointer_of(const shell::AppHandle& app) {
  if (auto given = app.state().try_get<PointerLookup>()) return *given;
  PointerLookup real;
  real.under = [] {
    const auto w = platform::window_under_pointer();
    return ex::PointerWindow{w.pid, w.own, w.classes};
  };
  // The button is looked up afresh at every call, apart from the look-up behind `under`, so the
  // two can describe slightly different moments.
  real.buttons_down = [] { return platform::window_under_pointer().buttons_down; };
  return real;
}

std::shared_ptr<ex::DawDropLink> daw_link(const shell::AppHandle& app) {
  if (auto s = app.state().try_get<DawDropLinkState>()) return s->link;
  return nullptr;
}

// What one drag tells its DAW watch from the window thread: the first time
// the pointer is over another program, and the release (GTK's targets ask for
// the files once the button is up, so the first request without a held
// button is the release).
struct WatchFeed {
  // Shared by the drag's callbacks and, for finish(), by the waiting command.
  std::shared_ptr<ex::DawDropWatch> watch;
  PointerLookup pointer;
  // Set once and never cleared: a pointer that comes back and leaves again is not reported a
  // second time.
  bool left = false;
  // Whichever of at_request and at_end comes first records the release; this flag keeps the other
  // from recording it again.
  bool released = false;

  // A window without a known process id does not count as leaving. After the first report the
  // pointer is no longer looked up here.
  void tick() {
    if (left || !watch) return;
    const auto under = pointer.under();
    if (under.pid && !under.own) {
      left = true;
      watch->note_left_app();
    }
  }
  // Returns the window under the pointer in any case, but a request made while a button is still
  // held does not count as the release.
  ex::PointerWindow at_request() {
    const auto under = pointer.under();
    if (!released && watch && !pointer.buttons_down()) {
      released = true;
      watch->record_release(under);
    }
    return under;
  }
  // Covers drags where no target asked for files after the button went up, such as a drop on
  // nothing.
  void at_end() {
    if (!released && watch) {
      released = true;
      watch->record_release(pointer.under());
    }
  }
};

// Cuts at the last slash or backslash: "/clips/a.wav" gives "a.wav", and a path with neither comes
// back unchanged.
std::string file_name_of(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The end of a drag, handed from the window thread to the waiting command.
struct EndSignal {
  // Must stay declared before `future`, whose initializer takes it from this promise.
  std::promise<shell::DragOutEnd> promise;
  std::future<shell::DragOutEnd> future = promise.get_future();
  // None when the drag outlived the bound or the program stops.
  std::optional<shell::DragOutEnd> wait(const CleanupWaits& waits) {
    const auto deadline = std::chrono::steady_clock::now() + kDragBound;
    // Waiting in slices of 250 ms lets a stop of the program be noticed within about that time
    // instead of after the full bound. A drag that ends after the command gave up still finds its
    // promise, as the end callback shares ownership of the signal.
    while (future.wait_for(milliseconds(250)) != std::future_status::ready) {
      if (waits.stopped() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
    return future.get();
  }
};
ex::DragResult result_of(shell::DragOutEnd::Result r) {
  switch (r) {
    case shell::DragOutEnd::Result::Dropped:
      return ex::DragResult::Dropped;
    case shell::DragOutEnd::Result::NotTaken:
      return ex::DragResult::NotTaken;
    case shell::DragOutEnd::Result::Cancelled:
      break;
  }
  return ex::DragResult::Cancelled;
}

// --- whole files -----------------------------------------------------------

Reply start_files_drag(const CommandContext& ctx) {
  auto given = ctx.args.required<json::Json>("paths");
  ORVANE_TRY(given);
  if (!given->is_array()) return unexpected(std::string("invalid args `paths`: a list of paths"));
  std::vector<std::string> paths;
  for (const auto& p : *given) {
    if (!p.is_string()) return unexpected(std::string("invalid args `paths`: a list of paths"));
    paths.push_back(p.get<std::string>());
  }
  auto daw_send = ctx.args.optional<bool>("dawSend");
  ORVANE_TRY(daw_send);
  auto daw_items = ctx.args.optional<json::Json>("dawItems");
  ORVANE_TRY(daw_items);
  std::optional<json::Json> items;
  if (*daw_items) items = std::move(**daw_items);
  // Items and paths belong together by position. With 3 paths and 2 items the pairing is unknown,
  // so the items are dropped and the drag goes on as a plain file drag.
  if (items && (!items->is_array() || items->size() != paths.size())) {
    logging::warn("orvane::daw", "D&D: 項目とパスの数が合わないため置き直しを頼みません (items={} paths={})",
                  items->is_array() ? items->size() : 0, paths.size());
    items.reset();
  }
  // Asking for a DAW send is not enough; without usable items the watch is started with sending
  // off.
  const bool send = daw_send->value_or(false) && items.has_value();

  const shell::AppHandle& app = ctx.app;
  // Held by shared_ptr because all three callbacks must see the same `left` and `released` flags.
  auto feed = std::make_shared<WatchFeed>(
      WatchFeed{ex::DawDropWatch::start(daw_link(app), send, items), pointer_of(app)});
  const auto eval = main_page(app);
  auto signal = std::make_shared<EndSignal>();
  auto position = std::make_shared<ex::PositionPusher>(eval);
  std::shared_ptr<ex::PlaybackPusher> playback;
  if (auto query = playback_query(app)) {
    playback = std::make_shared<ex::PlaybackPusher>("__orvaneDragPlayback", *query, eval);
  }
  shell::DragOut drag;
  drag.serve = [paths, feed](bool own_window) {
    if (own_window) return std::vector<std::string>{};  // our own window gets no files
    // at_request is evaluated first, so a release is on record before the watch decides which
    // files to give.
    const auto choice = feed->watch->choose_files(feed->at_request());
    switch (choice.kind) {
      case ex::DawDropWatch::Choice::Kind::Copies:
        return choice.copies;
      case ex::DawDropWatch::Choice::Kind::Refused:
        return std::vector<std::string>{};  // never the dragged paths instead
      case ex::DawDropWatch::Choice::Kind::Paths:
        break;
    }
    return paths;
  };
  drag.tick = [position, playback, feed](int x, int y) -> std::optional<std::vector<std::uint8_t>> {
    feed->tick();
    position->moved_to(x, y);
    if (playback) playback->tick(ex::DragClock::now());
    // No picture is redrawn for whole files; the tick just feeds the watch and the page.
    return std::nullopt;
  };
  // The order counts: the release is recorded and the page's scripts are sent first, and the
  // signal comes last, because it lets the waiting command go on to finish() and its reply.
  drag.ended = [signal, eval, feed](const shell::DragOutEnd& end) {
    feed->at_end();
    if (end.result == shell::DragOutEnd::Result::Dropped && end.over_own_window) {
      (void)eval(ex::page_call("__orvaneDragDropSelf", fmt::format("{},{}", end.x, end.y)));
    }
    (void)eval(std::string(ex::kDragEndScript));
    signal->promise.set_value(end);
  };
  if (auto begun = app.host().begin_drag(shell::kMainLabel, std::move(drag)); !begun) {
    return unexpected(begun.error());
  }
  const DragCleanup cleanup = cleanup_of(app);
  auto end = signal->wait(*cleanup.waits);
  // finish comes before the check for a missing end, so the watch is closed on that path too; no
  // end counts as not dropped.
  const auto finished = feed->watch->finish(end && end->result == shell::DragOutEnd::Result::Dropped);
  if (!end) return unexpected(std::string("ドラッグが終わりません"));
  json::Json out = json::Json::object();
  out["dawDrop"] = nullptr;
  // Set when the DAW is to re-place the drop. The page gets bare file names of the copies, not
  // their folders.
  if (finished.arm) {
    json::Json files = json::Json::array();
    for (const auto& c : finished.copies) files.push_back(file_name_of(c));
    out["dawDrop"] = json::Json{{"arm", *finished.arm}, {"files", files}};
  }
  out["dawRefused"] = finished.refusal ? json::Json(std::string(ex::drop_refusal_name(*finished.refusal)))
                                       : json::Json(nullptr);
  return out;
}

// --- clips -------------------------------------------------------------------

// The files for a drop target: the finished clip (awaited with a bound),
// nothing for our own window or a clip that failed.
std::vector<std::string> serve_clip(ex::ClipDragState& state, bool own_window) {
  // The first target noted is kept: a later request does not overwrite `drop_target`.
  if (own_window) {
    state.update_notes([](ex::DropNotes& n) {
      if (!n.drop_target) n.drop_target = ex::DropTarget{true, false};
    });
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + kServeWait;
  // Ends as soon as the clip is finished or failed, the drag is cancelled or 20 s are over. A
  // notice that slips in between the check and the wait costs no more than one 50 ms step.
  while (state.pending() && !state.cancelled() && std::chrono::steady_clock::now() < deadline) {
    state.wait_notify(state.notify_seq(), milliseconds(50));
  }
  // The loop can end for several reasons, so the state is asked again: a failed, cancelled or late
  // clip gives the target no files instead of an incomplete one.
  if (state.generation().kind != ex::ClipGenState::Kind::Ready) {
    logging::info(ex::kClipDragLog, "部分 D&D: 切り出しが間に合わないため受け手へ渡しません");
    return {};
  }
  auto paths = state.paths();
  if (!paths) return {};
  state.update_notes([](ex::DropNotes& n) {
    // Asked at the drop: GTK's targets ask for the data when the button goes up.
    if (!n.drop_target) n.drop_target = ex::DropTarget{false, false};
    n.path_served = true;
    n.path_read_after_drop = true;
  });
  logging::info(ex::kClipDragLog, "部分 D&D: 受け手へ実パスを渡しました (DROP 後): {}",
                paths->final_path.string());
  return {paths->final_path.string()};
}

// Everything that can be refused from the request and the settings is checked before the writer
// starts, so such a refusal leaves no clip behind. Cutting and dragging then run side by side and
// meet in the shared ClipDragState.
Reply start_clip_drag(const CommandContext& ctx) {
  auto raw = ctx.args.required<json::Json>("req");
  ORVANE_TRY(raw);
  auto request = ex::read_clip_drag_request(*raw);
  ORVANE_TRY(request);
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  auto setting = ex::read_clip_export_dir(**db);
  ORVANE_TRY(setting);
  const shell::AppHandle& app = ctx.app;
  const ClipFolderPlaces places = clip_places(app);
  const auto folder = ex::effective_clip_export_dir(*setting, places.portable_root, places.documents);
  if (!folder) return unexpected(std::string(kNoFolder));
  auto roots = ex::library_roots_for_guard(**db, guarded_data_folders(places));
  ORVANE_TRY(roots);
  const DragCleanup cleanup = cleanup_of(app);

  auto state = std::make_shared<ex::ClipDragState>();
  // The detached thread may outlive this command, so it owns its request, folder and roots and
  // shares the state. `roots` is moved away here and must not be used below.
  auto writer = NamedThread::spawn(
      "clip-export", [req = *request, folder = *folder, roots = std::move(*roots), state] {
        ex::create_drag_clip(req, folder, roots, *state);
      });
  if (!writer) return unexpected("切り出しを始められませんでした: " + writer.error().message);
  writer->detach();  // it reports through the state and ends by itself

  const auto eval = main_page(app);
  // The picture is optional: if its dimensions don't fit, the reason is logged and the drag goes
  // on without it.
  std::optional<ex::DragGhost> ghost;
  if (request->image) {
    std::string why;
    ghost = ex::DragGhost::make(*request->image, &why);
    if (!ghost) logging::warn(ex::kClipDragLog, "部分 D&D: ドラッグ画像の寸法が合いません ({})", why);
    if (ghost && !request->image->gauge) {
      logging::warn(ex::kClipDragLog,
                    "部分 D&D: ゲージの色が渡されていません (準備中は薄くするだけになります)");
    }
  }
  auto progress = std::make_shared<ex::ProgressPusher>(eval);
  std::shared_ptr<ex::PlaybackPusher> playback;
  if (auto query = playback_query(app)) {
    playback = std::make_shared<ex::PlaybackPusher>("__orvaneClipDragPlayback", *query, eval);
  }
  auto signal = std::make_shared<EndSignal>();
  const auto began = std::chrono::steady_clock::now();
  auto feed = std::make_shared<WatchFeed>(WatchFeed{
      ex::DawDropWatch::start(daw_link(app), request->daw_send, std::nullopt), pointer_of(app)});

  shell::DragOut drag;
  // The first frame is drawn for 0 ms elapsed and must be taken before the ghost is moved into
  // held_ghost. If nothing could be drawn, the icon starts with an empty pixel list.
  if (ghost) {
    auto picture = ghost->redraw(state->shown_progress(), milliseconds(0));
    drag.icon = shell::DragIcon{ghost->width(), ghost->height(), ghost->offset_x(),
                                ghost->offset_y(), picture ? std::move(*picture) : std::vector<std::uint8_t>{}};
  }
  // The ghost moves to shared ownership because the tick redraws it long after the set-up here, on
  // the window thread.
  auto held_ghost = std::make_shared<std::optional<ex::DragGhost>>(std::move(ghost));
  // at_request is called just to record the release; the window it returns is not needed, since a
  // clip is served the same way to any foreign target.
  drag.serve = [state, feed](bool own_window) {
    if (!own_window) (void)feed->at_request();
    return serve_clip(*state, own_window);
  };
  drag.tick = [state, progress, playback, held_ghost, began, feed](int, int)
      -> std::optional<std::vector<std::uint8_t>> {
    feed->tick();
    // Read once, so the page's progress and the picture show the same value in this tick.
    const std::uint32_t shown = state->shown_progress();
    progress->push(shown, ex::DragClock::now());
    if (playback) playback->tick(ex::DragClock::now());
    if (!*held_ghost) return std::nullopt;
    return (*held_ghost)->redraw(shown, std::chrono::duration_cast<milliseconds>(
                                            std::chrono::steady_clock::now() - began));
  };
  // As with whole files, the signal comes last, after the release is recorded and the page is
  // told.
  drag.ended = [signal, eval, feed](const shell::DragOutEnd& end) {
    feed->at_end();
    (void)eval(std::string(ex::kClipDragEndScript));
    signal->promise.set_value(end);
  };
  if (auto begun = app.host().begin_drag(shell::kMainLabel, std::move(drag)); !begun) {
    // No drag: the button is up already, or there is no window.
    feed->watch->finish(false);
    // The writer is already running by now, so the clip's state has to be ended even though no
    // drag began. With a window this is an ordinary outcome for the page; headless it becomes an
    // error, but after the same clean-up.
    auto out = ex::end_during_preparation(state, ex::PrepEnd::Released, false, cleanup.waits,
                                          cleanup.times);
    if (app.host().headless()) return unexpected(begun.error());
    return ex::clip_drag_outcome_json(out);
  }
  auto end = signal->wait(*cleanup.waits);
  // The drag outlived its bound or the program is stopping. The clip is treated as cancelled so
  // that its clean-up is still decided before the error is returned.
  if (!end) {
    feed->watch->finish(false);
    ex::classify_drag_end(state, ex::DragResult::Cancelled, false, cleanup.waits, cleanup.times);
    return unexpected(std::string("ドラッグが終わりません"));
  }
  const auto result = result_of(end->result);
  const auto finished = feed->watch->finish(result == ex::DragResult::Dropped);
  // The clean-up is told whether the DAW takes over, so finish() has to come first and the
  // hand-over after it.
  ex::classify_drag_end(state, result, finished.arm.has_value(), cleanup.waits, cleanup.times);
  std::optional<ex::DawDrop> daw_drop;
  // Without an arm the clip was an ordinary drop: it does not enter the list of handed clips and
  // the outcome names no DAW drop.
  if (finished.arm) daw_drop = ex::hand_over_to_daw(*state, handed_clips(), *finished.arm);
  ex::ClipDragOutcome out = ex::drag_outcome(std::move(daw_drop));
  // A clip that could not be made reached nobody: say why.
  if (auto gen = state->generation(); gen.kind == ex::ClipGenState::Kind::Failed) out.error = gen.message;
  return ex::clip_drag_outcome_json(out);
}

// Works on the same process-wide list that start_clip_drag passes to its hand-over. As that list
// starts empty, clips from an earlier run are not in it.
Reply discard_dropped_clip_body(const CommandContext& ctx) {
  auto path = ctx.args.required<std::string>("path");
  ORVANE_TRY(path);
  const DragCleanup cleanup = cleanup_of(ctx.app);
  auto done = ex::discard_dropped_clip(handed_clips(), *path, cleanup.waits, cleanup.times);
  ORVANE_TRY(done);
  return json::Json(nullptr);
}

}  // namespace

std::shared_ptr<CleanupWaits> drag_cleanup_waits() {
  // Created on the first call and then shared, so stopping it at exit reaches the drags and the
  // clean-ups that took it from here.
  static const auto waits = std::make_shared<ex::StoppableWaits>();
  return waits;
}

void register_drag_commands(Dispatcher& d) {
  // Both drags block until the drop: they wait on the waiting pool.
  d.set_waiting_body("start_clip_drag", &start_clip_drag);
  d.set_waiting_body("start_files_drag", &start_files_drag);
  // Unlike the drags this does not wait for the user, so it is registered as an ordinary body.
  d.set_body("discard_dropped_clip", &discard_dropped_clip_body);
}

}  // namespace orvane::commands::export_commands
