#pragma once
// The link that drags with `dawSend` re-target their drops through: the
// linked REAPER found with a hello, the arm request built from the drag's
// send items like a send's payload, and one exchange with the extension per
// drop request (2 s each).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/strict_json.h"
#include "daw/send.h"
#include "domain_export/daw_drop_watch.h"

namespace orvane::daw {

// REAPER's track area: a drop on one of these windows lands on its tracks.
const std::vector<std::string>& reaper_track_window_classes();

struct DropLinkDeps {
  // The saved DAW preferences; none without the database.
  std::function<std::optional<json::Json>()> prefs;
  // The sounds of the arm request; null without the database.
  std::function<std::unique_ptr<SoundSource>()> sounds;
  std::string endpoint;  // empty: REAPER's socket
  std::string launcher;  // empty: cli_exe_path()
};

std::shared_ptr<domain::export_files::DawDropLink> make_ext_drop_link(DropLinkDeps deps);

}  // namespace orvane::daw
