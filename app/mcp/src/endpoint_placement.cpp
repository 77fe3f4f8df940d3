// Placing the endpoint, evacuating it off volumes without owner-only files.
#include "mcp/endpoint_placement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <variant>

#include "base/logging.h"
#include "mcp/control.h"
#include "mcp/endpoint_copies.h"

namespace orvane::mcp {
namespace {

// Puts the endpoint record in the data folder, or, when the portable edition cannot write it
// owner-only there, in a random folder under a per-user parent with a redirect left behind. One
// slot, guarded by a single lock, remembers the evacuation folder of this process, so it can be
// reused, removed, or spared by the sweep. The sweep clears folders that dead instances left under
// the same parent. Recovery goes the other way, from the data folder through at most one redirect
// to the record.
constexpr std::string_view kLog = "orvane::mcp::endpoint::evacuate";

std::mutex& endpoint_lock() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& evacuation_slot() {  // guarded by endpoint_lock
  static std::optional<fs::path> slot;
  return slot;
}

void remove_tree(const fs::path& p, std::error_code& ec) { fs::remove_all(p, ec); }

// The caller must hold endpoint_lock. Does nothing when no folder was evacuated to.
void remove_current_locked() {
  auto& slot = evacuation_slot();
  if (!slot) return;
  std::error_code ec;
  // Removal can fail for a moment, so it is tried nine times with 25 ms between, about 225 ms at
  // worst.
  for (int attempt = 0; attempt < 9; ++attempt) {
    remove_tree(*slot, ec);
    if (!ec || !fs::exists(*slot)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (ec && fs::exists(*slot))
    logging::record(logging::Level::Warn, kLog, "endpoint 退避先を削除できませんでした (次回起動で掃除します): " + slot->string(),
                    {{"error", ec.message()}});
  // Forgotten even if the folder could not be removed; from then on the sweep no longer spares it.
  slot.reset();
}

// Works on the text of the paths. With root /t/p, /t/p/a gives "a" and passes, /t/p gives "." and
// /t/x gives "../x", and both fail. The result is empty when no relative path exists, as between
// an absolute and a relative path.
bool strictly_inside(const fs::path& p, const fs::path& root) {
  auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The redirect in the data folder: no secret, ordinary protection.
Result<void, std::string> write_redirect(const fs::path& data_root, const fs::path& target) {
  fs::path temp = data_root / std::string(kEndpointTempName);
  std::error_code ec;
  fs::remove(temp, ec);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << serialize_redirect(RedirectFile{target.string()});
    // Flushing here brings out write errors that buffering would hide until after the rename.
    if (!out.flush()) {
      fs::remove(temp, ec);
      return unexpected(temp.string() + ": write failed");
    }
  }
  // The block above has closed the stream, so the complete text is in the file before it takes the
  // endpoint name.
  fs::rename(temp, data_root / std::string(kEndpointFileName), ec);
  if (ec) {
    // A separate code, so that the cleanup does not overwrite the rename error reported below.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return unexpected(ec.message());
  }
  return {};
}

// Whether a folder in the shared parent holds the endpoint of a running
// instance: unreadable entries, redirects and an unlistable parent do not.
bool holds_live_instance(const fs::path& parent) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    std::error_code e;
    if (entry.is_symlink(e) || !entry.is_directory(e)) continue;
    auto doc = read_endpoint_document(entry.path() / std::string(kEndpointFileName));
    if (doc && std::holds_alternative<EndpointFile>(*doc) && pipe_alive(std::get<EndpointFile>(*doc).pipe)) return true;
  }
  return false;
}

// A shared parent that others may reach is made again, unless a running
// instance has its endpoint there.
Result<void, std::string> make_parent_owner_only(const fs::path& parent) {
  if (verify_owner_only(parent)) return {};
  if (holds_live_instance(parent))
    return unexpected("endpoint 退避の共有親ディレクトリの所有者 / DACL が本人限定ではありません。"
                      "稼働中の別インスタンスの退避先を巻き込むため自動削除はしません — 手動で確認してください: " +
                      parent.string());
  logging::warn(kLog, "endpoint 退避の共有親ディレクトリの所有者 / DACL が本人限定でないため作り直します (稼働中の退避先なし): {}",
                parent.string());
  std::error_code ec;
  // Reached only when no running instance was found, because this takes every folder under the
  // parent with it.
  remove_tree(parent, ec);
  if (ec) return unexpected(parent.string() + ": " + ec.message());
  Result<void, std::string> made = unexpected(std::string());
  // Stops as soon as a directory is there, whether this process or another one made it. Twenty
  // tries of 25 ms wait at most half a second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    made = create_owner_only_dir(parent);
    if (made || fs::is_directory(parent)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!made && !fs::is_directory(parent)) return made;
  // The directory may be one that another process made in the meantime, so it has to pass the
  // check too.
  if (!verify_owner_only(parent))
    return unexpected("endpoint 退避の共有親ディレクトリを作り直しても本人限定になりません: " + parent.string());
  return {};
}

// The caller must hold endpoint_lock, since the slot is read and set here.
Result<fs::path, std::string> make_evacuation_folder(const fs::path& parent) {
  auto& slot = evacuation_slot();
  if (slot) {
    // A folder from an earlier placement is used again only if it is still there, still under this
    // parent and still owner-only. Otherwise it is removed and a new one is made.
    if (strictly_inside(*slot, parent) && fs::is_directory(*slot) && verify_owner_only(*slot)) return *slot;
    std::error_code ec;
    remove_tree(*slot, ec);
    slot.reset();
  }
  std::error_code ec;
  if (!fs::is_directory(parent.parent_path(), ec)) fs::create_directories(parent.parent_path(), ec);
  if (ec) return unexpected(parent.parent_path().string() + ": " + ec.message());
  // A parent that already exists makes this call fail, which is no error here: the next step
  // judges its permissions.
  if (auto made = create_owner_only_dir(parent); !made && !fs::is_directory(parent))
    return unexpected(made.error());
  ORVANE_TRY(make_parent_owner_only(parent));
  std::string last;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path folder = parent / random_uuid_hex().substr(0, 8);
    if (::mkdir(folder.c_str(), 0700) != 0) {
      const int err = errno;
      last = folder.string() + ": " + std::strerror(err);
      // Only a name that is already taken is worth another try with a new random name; any other
      // error would come back, so it ends the loop.
      if (err == EEXIST) continue;
      return unexpected(last);
    }
    // Made by us but reachable by others (an inherited access list): not a
    // place for the token.
    if (!verify_owner_only(folder)) {
      remove_tree(folder, ec);
      return unexpected("退避ディレクトリの所有者 / DACL が本人限定になりませんでした: " + folder.string());
    }
    // Set only after the check, so the slot never names a folder that was refused.
    slot = folder;
    return folder;
  }
  return unexpected(last);
}

}  // namespace

Result<void, std::string> place_endpoint(const fs::path& data_root, const EndpointFile& record, bool portable) {
  // Outside the portable edition there is no evacuation: a failed write goes straight back to the
  // caller, and neither lock nor slot is touched.
  if (!portable) return write_endpoint_file(data_root, kEndpointTempName, record);
  auto parent = evacuation_parent();
  std::lock_guard lock(endpoint_lock());
  auto in_root = write_endpoint_file(data_root, kEndpointTempName, record);
  if (in_root) {
    // The record is back in the data folder, so an earlier evacuation folder is no longer needed.
    remove_current_locked();
    return {};
  }
  logging::record(logging::Level::Warn, kLog, "endpoint をルート内に本人限定で書けませんでした。退避先へ切り替えます",
                  {{"error", in_root.error()}});
  // Nothing that may hold a token stays in the data folder.
  for (const std::string& name : {std::string(kEndpointTempName), std::string(kEndpointFileName),
                                  std::string(kEndpointTempName) + "." + std::to_string(::getpid()) + ".tmp"}) {
    std::error_code ec;
    fs::remove(data_root / name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      logging::record(logging::Level::Error, kLog,
                      "ルート内の endpoint を削除できません (token を残さないため中止): " + (data_root / name).string(),
                      {{"error", ec.message()}});
      return unexpected(ec.message());
    }
  }
  // An unresolved parent matters only now; a write that succeeds in the data folder never needs
  // it.
  if (!parent) return unexpected(std::string("LOCALAPPDATA / ユーザー SID を解決できないため endpoint を退避できません"));
  auto folder = make_evacuation_folder(*parent);
  ORVANE_TRY(folder);
  // The record is written before the redirect, so whoever follows the redirect finds a record at
  // its end. If either step fails, the evacuation folder goes, and the token with it.
  if (auto written = write_endpoint_file(*folder, kEndpointTempName, record); !written) {
    remove_current_locked();
    return written;
  }
  if (auto redirected = write_redirect(data_root, *folder / std::string(kEndpointFileName)); !redirected) {
    remove_current_locked();
    return redirected;
  }
  return {};
}

std::optional<fs::path> current_evacuation_for_tests() {
  std::lock_guard lock(endpoint_lock());
  return evacuation_slot();
}

// Takes the lock itself, so it must not be called with endpoint_lock held: the mutex is not
// recursive.
void remove_current_evacuation() {
  std::lock_guard lock(endpoint_lock());
  remove_current_locked();
}

void sweep_evacuation_remnants() {
  std::lock_guard lock(endpoint_lock());
  auto parent = evacuation_parent();
  if (!parent) return;
  std::error_code ec;
  fs::directory_iterator it(*parent, ec);
  if (ec) return;
  std::size_t removed = 0, failed = 0;
  for (const auto& entry : it) {
    std::error_code e;
    if (entry.is_symlink(e) || !entry.is_directory(e)) continue;
    // The folder of this process is spared whatever it contains.
    if (evacuation_slot() && entry.path() == *evacuation_slot()) continue;
    bool remove = false;
    auto doc = read_endpoint_document(entry.path() / std::string(kEndpointFileName));
    if (doc && std::holds_alternative<EndpointFile>(*doc)) {
      // A record is judged by its pipe alone, not by its age: a running instance may have written
      // it long ago.
      remove = !pipe_alive(std::get<EndpointFile>(*doc).pipe);
    } else if (doc) {
      logging::warn(kLog, "endpoint 退避先に二重リダイレクトの残骸があります (削除します): -> {}",
                    std::get<RedirectFile>(*doc).path);
      remove = true;
    } else {
      // With no readable endpoint, the folder may be one that another instance has just made and
      // not yet filled. It is left alone until it is 30 seconds old: at 10 seconds it stays, at 40
      // it goes.
      auto written = fs::last_write_time(entry.path(), e);
      if (e) continue;
      remove = fs::file_time_type::clock::now() - written >= std::chrono::seconds(30);
    }
    if (!remove) continue;
    remove_tree(entry.path(), e);
    if (e) {
      ++failed;
      logging::record(logging::Level::Warn, kLog, "endpoint 退避残骸の削除に失敗: " + entry.path().string(),
                      {{"error", e.message()}});
    } else {
      ++removed;
    }
  }
  if (failed)
    logging::warn(kLog, "endpoint 退避先の残骸を {} 件削除しましたが、{} 件は削除できず残っています (次回起動で再試行します)",
                  removed, failed);
  else if (removed)
    logging::info(kLog, "endpoint 退避先のクラッシュ残骸を {} 件削除しました", removed);
}

// Only a redirect is tested for its location. A record that lies directly in the data folder is
// returned as read, and whether its pipe still answers is left to the caller.
std::optional<EndpointFile> recover_running_endpoint(const fs::path& data_root) {
  constexpr std::string_view kRecoverLog = "orvane::mcp::endpoint";
  auto parent = evacuation_parent();
  auto doc = read_endpoint_document(data_root / std::string(kEndpointFileName));
  if (!doc) return std::nullopt;
  if (auto* record = std::get_if<EndpointFile>(&*doc)) return *record;
  const fs::path target = std::get<RedirectFile>(*doc).path;
  if (!parent) {
    logging::warn(kRecoverLog, "リダイレクト形の endpoint はこの環境では追従しません");
    return std::nullopt;
  }
  bool inside = strictly_inside(target, *parent);
  if (!inside) {
    // The texts may differ only because a link is part of one path, so both are resolved and
    // compared again. canonical fails on a path that does not exist, and then the redirect is not
    // followed.
    std::error_code a, b;
    auto real_target = fs::canonical(target, a);
    auto real_parent = fs::canonical(*parent, b);
    inside = !a && !b && strictly_inside(real_target, real_parent);
  }
  if (!inside) {
    logging::warn(kRecoverLog, "endpoint リダイレクト先が許可範囲外なので追従しません");
    return std::nullopt;
  }
  auto followed = read_endpoint_document(target);
  if (!followed) return std::nullopt;
  // One hop is the limit, so redirects cannot form a chain or a loop.
  if (std::holds_alternative<RedirectFile>(*followed)) {
    logging::warn(kRecoverLog, "endpoint リダイレクトが二重になっているため追従しません");
    return std::nullopt;
  }
  return std::get<EndpointFile>(*followed);
}

}  // namespace orvane::mcp
