#include "watch/notify_engine.h"

namespace orvane::infra::watch {

Result<AttachOk, std::string> NotifyEngine::attach(std::uint32_t library_id, const std::string&,
                                                   const std::filesystem::path& root) {
  if (watches_.count(library_id)) return AttachOk{};
  Send send = send_;
  auto watch = factory_.start(root, kNotifyDebounceMs, [send, library_id](FolderChange change) {
    if (!change.errors.empty()) {
      for (auto& text : change.errors) send(EngineError{library_id, std::move(text)});
      return;
    }
    send(MarkLibraryDirty{library_id, std::move(change.dirs)});
  });
  ORVANE_TRY(watch);
  watches_[library_id] = std::move(*watch);
  return AttachOk{};
}

}  // namespace orvane::infra::watch
