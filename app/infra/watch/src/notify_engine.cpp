/*
 * Runs one folder watch per library and turns its callbacks into engine messages. Attaching again
 * keeps a watch that still watches its root, and otherwise replaces it and reports a gap.
 */
#include "watch/notify_engine.h"

namespace orvane::infra::watch {

Result<AttachOk, std::string> NotifyEngine::attach(std::uint32_t library_id, const std::string&,
                                                   const std::filesystem::path& root) {
  AttachOk ok;
  if (auto it = watches_.find(library_id); it != watches_.end()) {
    if (it->second->watches_its_root()) return ok;
    watches_.erase(it);
    ok.gap_reason = "監視していたフォルダがルートのパスにありません (別のフォルダを監視し直す)";
  }
  Send send = send_;
  auto watch = factory_.start(root, kNotifyDebounceMs, [send, library_id](FolderChange change) {
    // Errors take precedence: a change that carries errors sends only those, without its root_left
    // or dirs.
    if (!change.errors.empty()) {
      for (auto& text : change.errors) send(EngineError{library_id, std::move(text)});
      return;
    }
    if (change.root_left) return send(RootLeft{library_id});
    send(MarkLibraryDirty{library_id, std::move(change.dirs)});
  });
  ORVANE_TRY(watch);
  watches_[library_id] = std::move(*watch);
  return ok;
}

}  // namespace orvane::infra::watch
