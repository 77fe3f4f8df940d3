/*
 * Handles the life of an armed drag: arming, copying its files, polling the copies and disarming.
 * handle_drop_arm has a job snapshot the project and store the arm, then starts a detached thread
 * that copies the files and records the result for handle_drop_copies to report.
 * handle_drop_disarm removes both table entries and deletes the prepared copies that no open
 * project uses. Work that calls the host goes through on_main_thread, while copying and deleting
 * run outside those jobs. The copy thread and a disarm may overlap, and the order in which each
 * touches the two tables decides who deletes the new files.
 */
#include "copy/arms.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "copy/arm_tables.h"
#include "copy/copy.h"
#include "log.h"
#include "main_queue.h"
#include "place/payload.h"
#include "private_dir.h"
#include "state.h"
#include "utf8.h"

namespace orvane::reaper {
namespace {

using Steady = std::chrono::steady_clock;

// Lower-case digits without leading zeros, lowest digit found first and put in front: 255 gives
// "ff". The loop body runs before the test, so 0 gives "0" and not an empty text.
std::string hex(std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

// Process id, time in nanoseconds and a counter, in hex and joined by dashes. The counter keeps
// names apart when two calls read the same time; a clock set before 1970 counts as 0.
std::string generated_arm_name() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return hex(static_cast<std::uint64_t>(::getpid())) + "-" + hex(ns < 0 ? 0 : static_cast<std::uint64_t>(ns)) + "-" +
         hex(counter.fetch_add(1));
}

bool is_absolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// "/a/b.wav" gives "/a", "/b.wav" gives "/", and a name without a slash gives an empty text.
std::string parent_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// False for a symbolic link even when it leads to a regular file: stat follows the link, so lstat
// is needed to see it. With out given, it is filled before the type is checked, so the return
// value must be tested first.
bool regular_file(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode)) return false;
  if (out) *out = st;
  return S_ISREG(st.st_mode);
}

// The file's birth time where the file system keeps one, else its change
// time, which is never earlier than its birth.
std::optional<std::chrono::system_clock::time_point> created_time(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) != 0) return std::nullopt;
  // stx_mask tells which times the file system really supplied; without the test, a missing birth
  // time could be taken for a real one.
  const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// The sets of source and used files hold these keys, so a path has to go through here before it is
// looked up in them.
std::vector<std::string> key_of(const std::string& path) { return path_key(resolve_for_compare(path)); }

// With available false the required functions were not bound and the other fields mean nothing. A
// non-empty error means that no arm was stored.
struct ArmJobResult {
  bool available = false;
  std::string error;  // host_error text when set
  std::string arm;
  std::optional<FolderDecision> decision;  // none: copy nothing
};

struct DisarmJobResult {
  bool available = false;
  std::vector<std::string> to_delete;
};

// Gives an empty text if the host leaves no terminator in the buffer, so a path that may be cut
// short is not used as a folder.
std::string project_media_folder(const RequiredApi& api) {
  std::string buffer(4096, '\0');
  api.GetProjectPathEx(nullptr, buffer.data(), static_cast<int>(buffer.size()));
  const auto nul = buffer.find('\0');
  return nul == std::string::npos ? std::string() : buffer.substr(0, nul);
}

// Makes its checks before it stores anything, so a refused arm leaves no entry behind. The
// snapshot taken here is what check_reapers_drop later compares with the project.
ArmJobResult arm_drop_job(const std::optional<std::string>& name, const std::vector<std::string>& sources,
                          const std::vector<std::string>& libraries, const std::string& copy_dir, bool any_item) {
  const RequiredApi* api = required_api();
  if (!api) return {};
  ArmJobResult out{true, {}, {}, std::nullopt};
  const OptionalApi* optional = optional_api();
  if (!optional) {
    out.error = "the drop functions are not loaded";
    return out;
  }
  if (auto missing = first_missing_drop_function(*optional); !missing.empty()) {
    out.error = "this REAPER lacks " + missing;
    return out;
  }
  const auto armed_at = std::chrono::system_clock::now();
  out.arm = name ? *name : generated_arm_name();
  // Look-ups by name stop at the first match, so a second entry with the same name would be hidden
  // behind the first.
  if (arm_tables().in_use(out.arm)) {
    out.error = "the arm \"" + out.arm + "\" is already in use";
    return out;
  }
  DropArm arm;
  arm.arm = out.arm;
  arm.library_folders = libraries;
  arm.sources = sources;
  arm.project = api->EnumProjects(-1, nullptr, 0);
  arm.existing_items = item_guids(*api, nullptr);
  arm.track_count = api->CountTracks(nullptr);
  // A null text leaves undo_text unset, and the later comparison treats unset as a value of its
  // own.
  if (const char* undo = optional->Undo_CanUndo2(nullptr)) arm.undo_text = std::string(undo);
  arm.state_count = optional->GetProjectStateChangeCount(nullptr);
  arm.armed_at = armed_at;
  // Stored before the copy thread starts, so that thread has entries to write its results to.
  arm_tables().insert(std::move(arm));
  if (any_item) {
    // The project's media folder is asked for only when the request names no copy folder.
    const std::string media = copy_dir.empty() ? project_media_folder(*api) : std::string();
    out.decision = decide_copy_folder(copy_dir, media);
  }
  return out;
}

bool store_arm_copies(const std::string& arm, std::vector<std::optional<std::string>> copies,
                      std::vector<std::string> warnings) {
  return arm_tables().store_copies(arm, std::move(copies), std::move(warnings));
}

using ReadItem = std::variant<PayloadItem, SendFailure>;

// per_item gets one element for each item, in request order, null where nothing was copied. With
// three items of which the first is unreadable and the third fails to copy, the result is null, a
// path, null, with two warnings.
void prepare_drop_copies(const std::string& arm, const std::vector<ReadItem>& items,
                         const std::vector<std::string>& libraries, const std::optional<FolderDecision>& decision) {
  std::vector<std::string> warnings;
  std::vector<std::string> fresh;
  std::vector<std::optional<std::string>> per_item;
  CopyCache cache;
  std::string folder;
  // folder stays empty when there is no decision, when the decision failed, or when the
  // destination lies inside a library. The loop below then copies nothing but still gives each
  // item its null.
  if (decision) {
    if (decision->folder.empty()) {
      warnings.push_back("copy failed: " + decision->error);
    } else if (auto library = find_library_folder(decision->folder, libraries)) {
      warnings.push_back("the copy destination " + decision->folder + " is inside a library folder (" + *library +
                         "); nothing was copied");
    } else {
      folder = decision->folder;
    }
  }
  size_t with_copy = 0;
  for (const auto& read : items) {
    if (const auto* failed = std::get_if<SendFailure>(&read)) {
      warnings.push_back(failed->path + ": " + failed->reason);
      per_item.emplace_back();
      continue;
    }
    if (folder.empty()) {
      per_item.emplace_back();
      continue;
    }
    const auto& item = std::get<PayloadItem>(read);
    auto copied = copy_media_file(item.path, folder, cache);
    if (auto* file = std::get_if<CopiedFile>(&copied)) {
      per_item.emplace_back(file->path);
      ++with_copy;
      // A reused file was not newly written for this item, so it stays off the list of files that
      // may be deleted.
      if (!file->reused) fresh.push_back(file->path);
    } else {
      warnings.push_back(item.path + ": " + std::get<std::string>(copied));
      per_item.emplace_back();
    }
  }
  // Recording has to come before storing. Disarm removes the copy entry first and takes the arm
  // second, so if the store below succeeds ahead of a disarm, that disarm also finds these paths.
  // If the entry is already gone, this thread deletes them itself. Both may try the same file,
  // which does no harm, as a missing file counts as deleted.
  const bool recorded = !fresh.empty() && arm_tables().record_prepared(arm, fresh);
  const size_t item_count = items.size();
  // warnings is passed as a copy because it is still added to and logged below; warnings from the
  // deletion reach the log but not the program.
  const bool stored = store_arm_copies(arm, std::move(per_item), warnings);
  if (stored && !recorded && !fresh.empty()) {
    log_line("drop_arm " + arm + ": 控えが無いので新しいコピー " + std::to_string(fresh.size()) +
             " 件は記録しない (消さない)");
  }
  if (!stored) {
    auto more = delete_unused_copies(fresh);
    warnings.insert(warnings.end(), more.begin(), more.end());
  }
  log_line("drop_arm " + arm + ": 項目 " + std::to_string(item_count) + " 件、コピー " + std::to_string(with_copy) +
           " 件 (新しく作った " + std::to_string(fresh.size()) + " 件)、disarm 済み " + (stored ? "false" : "true"));
  for (const auto& w : warnings) log_line("drop_arm " + arm + ": warning: " + w);
}

// The thread's name as far as the system keeps it (15 bytes).
void name_this_thread(const char* name) {
  // A longer name makes pthread_setname_np fail and set nothing, so it is cut:
  // "reaper_orvane-copies" becomes "reaper_orvane-c".
  const std::string shortened = std::string(name).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

// Chooses the files to delete but deletes none, leaving that to the caller. An unknown arm, or one
// without prepared copies, gives an empty list and is not an error.
DisarmJobResult disarm_drop_job(const std::string& name) {
  const RequiredApi* api = required_api();
  if (!api) return {};
  DisarmJobResult out{true, {}};
  // Comes before take_arm so that a copy thread still running finds its entry gone and cleans up
  // its own files.
  arm_tables().remove_copies(name);
  auto arm = take_arm(name);
  if (!arm || arm->prepared.empty()) return out;
  const OptionalApi* optional = optional_api();
  // Without these two functions the takes cannot be listed, and a copy in use would look unused.
  if (!optional || !optional->CountTakes || !optional->GetTake) {
    log_line("D&D のコピー: CountTakes / GetTake が無いので、用意したコピーは消さない");
    return out;
  }
  // Lower-case file names serve as a cheap first filter, so full keys are worked out only for
  // takes whose file name matches a prepared copy.
  std::set<std::string> names;
  for (const auto& p : arm->prepared) names.insert(lower_ascii(last_path_component(p)));
  const auto used = used_source_keys(*api, *optional, names);
  std::set<std::vector<std::string>> source_keys;
  for (const auto& s : arm->sources) source_keys.insert(key_of(s));
  for (const auto& copy : arm->prepared) {
    if (!regular_file(copy) || !is_absolute(copy)) continue;
    const auto key = key_of(copy);
    if (source_keys.contains(key)) continue;  // the dragged file itself
    if (find_library_folder(copy, arm->library_folders)) continue;
    if (used.contains(key)) continue;
    out.to_delete.push_back(copy);
  }
  return out;
}

// Holds either a refusal or a slot, so callers return the refusal first and read the slot after
// that.
template <typename T>
struct JobAnswer {
  std::optional<std::string> refusal;  // the reply when the job did not answer
  std::shared_ptr<JobSlot<T>> slot;
};

// Runs work as a main-thread job and turns the ways it can go unanswered into ready replies. A job
// dropped from the queue gets the same shutting-down text as one refused up front, while an
// expired one is reported as busy.
template <typename T, typename Work>
JobAnswer<T> on_main_thread(Work work) {
  if (extension_state().shutting_down.load()) return {busy_reply(kShuttingDownText), nullptr};
  auto [outcome, slot] = run_on_main_thread<T>(std::move(work));
  if (outcome == JobSlot<T>::Outcome::Dropped) return {busy_reply(kShuttingDownText), nullptr};
  if (outcome == JobSlot<T>::Outcome::Expired) return {busy_reply(kBusyText), nullptr};
  return {std::nullopt, slot};
}

}  // namespace

// Changes A to Z only; bytes of other UTF-8 characters stay as they are, so "Ä.WAV" becomes
// "Ä.wav".
std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Landed is also the answer when nothing can be compared: a function is absent, the arm is gone or
// too old, no items are expected, or another project is now in front. NotYet and Asking therefore
// mean that a real comparison failed.
DropCheck check_reapers_drop(const RequiredApi& api, const std::string& name, size_t expected) {
  const OptionalApi* opt = optional_api();
  if (!opt || !first_missing_drop_function(*opt).empty()) return DropCheck::Landed;
  // The arms' lock is held while this lambda runs, so nothing inside it may call a function that
  // takes that lock again, such as take_arm.
  const bool landed = arm_tables().with_live_arm(name, [&](const DropArm* arm) {
    if (!arm || expected == 0) return true;
    size_t fresh = 0;
    // Adds 1 for each item that was not there when the drag was armed. With 3 items before and 5
    // now, fresh is 2.
    for (const auto& guid : item_guids(api, nullptr)) fresh += arm->existing_items.empty() || !arm->existing_items.contains(guid);
    const char* undo = opt->Undo_CanUndo2(nullptr);
    const std::optional<std::string> undo_text = undo ? std::optional<std::string>(undo) : std::nullopt;
    if (api.EnumProjects(-1, nullptr, 0) != arm->project) return true;
    // Enough new items do not suffice by themselves: the project's change count or its undo text
    // must differ from the snapshot too.
    return fresh >= expected &&
           (opt->GetProjectStateChangeCount(nullptr) != arm->state_count || undo_text != arm->undo_text);
  });
  if (landed) return DropCheck::Landed;
  // A disabled main window is taken as the sign of an open dialog. This is looked at only once the
  // drop is known not to have landed.
  if (opt->GetMainHwnd && opt->IsWindowEnabled)
    if (void* window = opt->GetMainHwnd(); window && !opt->IsWindowEnabled(window)) return DropCheck::Asking;
  return DropCheck::NotYet;
}

std::optional<DropArm> take_arm(const std::string& arm) { return arm_tables().take(arm); }

// Items that are null or give no GUID are left out, so the set can be smaller than the item count.
std::set<std::string> item_guids(const RequiredApi& api, ReaProject* project) {
  std::set<std::string> out;
  const int n = api.CountMediaItems(project);
  for (int i = 0; i < n; ++i) {
    MediaItem* item = api.GetMediaItem(project, i);
    if (!item) continue;
    char buffer[128] = {};
    if (api.GetSetMediaItemInfo_String(item, "GUID", buffer, false)) out.insert(buffer);
  }
  return out;
}

// Tries the source and then its parents until one gives a file name, since a source such as a
// section may have none of its own. The limit of 8 levels ends the walk even if the parents form a
// loop.
std::string source_file_path(const RequiredApi& api, PCM_source* source) {
  for (int depth = 0; source && depth < 8; ++depth) {
    std::string buffer(4096, '\0');
    api.GetMediaSourceFileName(source, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    if (!buffer.empty()) return buffer;
    source = api.GetMediaSourceParent(source);
  }
  return {};
}

// Goes through the takes of all items in the open projects, up to 1024 of them, and not just the
// active takes or the project in front. An empty result can also mean that the take functions are
// absent, so a caller about to delete has to check for them first.
std::set<std::vector<std::string>> used_source_keys(const RequiredApi& api, const OptionalApi& optional,
                                                    const std::set<std::string>& names) {
  std::set<std::vector<std::string>> used;
  if (!optional.CountTakes || !optional.GetTake) return used;
  for (int p = 0; p < 1024; ++p) {
    ReaProject* project = api.EnumProjects(p, nullptr, 0);
    if (!project) break;
    const int items = api.CountMediaItems(project);
    for (int i = 0; i < items; ++i) {
      MediaItem* item = api.GetMediaItem(project, i);
      if (!item) continue;
      const int takes = optional.CountTakes(item);
      for (int k = 0; k < takes; ++k) {
        MediaItem_Take* take = optional.GetTake(item, k);
        if (!take) continue;
        const std::string file = source_file_path(api, api.GetMediaItemTake_Source(take));
        if (file.empty() || !names.contains(lower_ascii(last_path_component(file)))) continue;
        used.insert(key_of(file));
      }
    }
  }
  return used;
}

// Keeps a candidate only if it passes all the tests, and a test that cannot be made counts against
// deleting. The file must lie directly in the folder: with "/m" as the folder, "/m/sub/a.wav" is
// left out.
std::vector<std::string> unused_import_copies(const std::vector<std::string>& candidates, const ImportCopyRules& rules) {
  std::vector<std::string> out;
  if (!is_absolute(rules.folder)) return out;
  const auto folder_key = key_of(rules.folder);
  std::set<std::vector<std::string>> source_keys;
  for (const auto& s : rules.sources) source_keys.insert(key_of(s));
  for (const auto& c : candidates) {
    if (!is_absolute(c) || key_of(parent_of(c)) != folder_key) continue;
    const auto key = key_of(c);
    if (source_keys.contains(key) || find_library_folder(c, rules.library_folders)) continue;
    if (!regular_file(c)) continue;
    const auto created = created_time(c);
    // A file older than the arming was not made by this drag, and one whose time cannot be read is
    // left out as well.
    if (!created || *created < rules.armed_at) continue;
    if (rules.used.contains(key)) continue;
    out.push_back(c);
  }
  return out;
}

// Retries a failed delete every 100 ms for about 2 s, so the calling thread may be held that long
// for each path. A path adds at most one warning, which handle_drop_disarm relies on when it
// counts.
std::vector<std::string> delete_unused_copies(const std::vector<std::string>& paths) {
  std::vector<std::string> warnings;
  for (const auto& path : paths) {
    const auto started = Steady::now();
    bool deleted = false;
    while (true) {
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        deleted = true;
        break;
      }
      // Saved at once, since later calls may change errno before the message is built.
      const int err = errno;
      if (Steady::now() - started >= std::chrono::seconds(2)) {
        warnings.push_back("could not delete the unused copy " + path + " (" + os_error_text(err) + ")");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!deleted) continue;
    log_line("使われていないコピーを消した: " + path);
    const std::string folder = parent_of(path);
    const std::string name = last_path_component(path);
    if (folder.empty() || name.empty()) continue;
    // Avoids a double slash for files in the root: "/a.wav" leads to "/a.wav.reapeaks" and
    // "/peaks/a.wav.reapeaks".
    const std::string base = folder == "/" ? std::string() : folder;
    for (const std::string& peak : {base + "/" + name + ".reapeaks", base + "/peaks/" + name + ".reapeaks"}) {
      // A peak file that stays is logged but not returned as a warning, because the audio copy
      // itself was deleted and counts as removed.
      if (::unlink(peak.c_str()) != 0 && errno != ENOENT) {
        log_line("ピークファイルを消せない " + peak + ": " + os_error_text(errno));
      }
    }
  }
  return warnings;
}

// Replies as soon as the arm is stored, with copies null; the program then polls for the result.
// Unreadable items do not fail the request but become warnings on the copy thread.
std::string handle_drop_arm(const DropArmRequest& request) {
  std::vector<ReadItem> items;
  std::vector<std::string> sources;
  if (request.items) {
    for (const auto& element : *request.items) {
      items.push_back(parse_payload_item(element));
      if (auto* item = std::get_if<PayloadItem>(&items.back())) sources.push_back(item->path);
    }
  }
  const PlaceOptions options = parse_place_options(request.options ? &*request.options : nullptr);
  const bool any_item = !items.empty();
  auto answer = on_main_thread<ArmJobResult>(
      [name = request.arm, sources, libraries = options.forbidden_dirs, copy_dir = options.copy_dir,
       any_item](JobSlot<ArmJobResult>& slot) { slot.answer(arm_drop_job(name, sources, libraries, copy_dir, any_item)); });
  if (answer.refusal) return *answer.refusal;
  ArmJobResult& job = answer.slot->value();
  if (!job.available) return error_reply(ErrorCode::HostError, "the REAPER API is not available");
  if (!job.error.empty()) return error_reply(ErrorCode::HostError, job.error);
  const std::string arm = job.arm;
  try {
    std::thread([arm, items = std::move(items), libraries = options.forbidden_dirs, decision = job.decision] {
      name_this_thread("reaper_orvane-copies");
      // An exception that left the thread's function would end the whole host process, so it is
      // caught here. Storing an empty result still marks the entry done, and polling can end.
      try {
        prepare_drop_copies(arm, items, libraries, decision);
      } catch (...) {
        log_line("panic を止めた: drop_arm " + arm + ": " + panic_message(std::current_exception()));
        store_arm_copies(arm, {}, {"copy failed: " + panic_message(std::current_exception())});
      }
    }).detach();
  } catch (const std::system_error& e) {
    log_line("drop_arm " + arm + ": コピーのスレッドを作れない: " + e.what());
    // Counted from the request because items was already moved into the thread's lambda. The reply
    // is still ok, and the failure shows up as a warning when the copies are polled.
    const size_t n = request.items ? request.items->size() : 0;
    store_arm_copies(arm, std::vector<std::optional<std::string>>(n),
                     {std::string("could not start copying: ") + e.what()});
  }
  return write_reply(Json{{"ok", true}, {"result", {{"arm", arm}, {"copies", nullptr}}}});
}

// Until the copying is done, copies is null and done is false; afterwards copies is a list with a
// path or null per item. An arm that was disarmed or swept is answered as unknown.
std::string handle_drop_copies(const std::string& arm) {
  const auto entry = arm_tables().copies_of(arm);
  if (!entry) return error_reply(ErrorCode::BadRequest, "unknown arm \"" + quoted_start(arm) + "\"");
  Json copies = nullptr;
  if (entry->done && entry->copies) {
    copies = Json::array();
    for (const auto& c : *entry->copies) copies.push_back(c ? Json(*c) : Json(nullptr));
  }
  return write_reply(
      Json{{"ok", true}, {"result", {{"copies", copies}, {"done", entry->done}, {"warnings", entry->warnings}}}});
}

// Deletes after the job has answered, so the retries and their waits do not hold up the host.
std::string handle_drop_disarm(const std::string& arm) {
  auto answer = on_main_thread<DisarmJobResult>(
      [arm](JobSlot<DisarmJobResult>& slot) { slot.answer(disarm_drop_job(arm)); });
  if (answer.refusal) return *answer.refusal;
  DisarmJobResult& job = answer.slot->value();
  if (!job.available) return error_reply(ErrorCode::HostError, "the REAPER API is not available");
  const auto warnings = delete_unused_copies(job.to_delete);
  // Each warning stands for one file that stayed: 3 chosen files and 1 warning give 2 removed.
  const std::int64_t removed =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(job.to_delete.size()) - static_cast<std::int64_t>(warnings.size()));
  return write_reply(Json{{"ok", true}, {"result", {{"removed", removed}, {"warnings", warnings}}}});
}

}  // namespace orvane::reaper
