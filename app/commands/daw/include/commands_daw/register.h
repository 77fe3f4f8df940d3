#pragma once
// The DAW commands: daw_send (a waiting body: it blocks on the extension),
// daw_send_cancel, daw_load_prefs, daw_save_prefs and daw_pick_folder (the
// registered settings Desktop's folder chooser), daw_status and
// daw_install_host. Every failure rejects
// with {"code", "message"}. The bodies find Db and the ScratchStore (which
// may be absent) in the state registry.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::daw {

void register_daw_commands(Dispatcher& d);

// The DAW link the drags with `dawSend` re-target their drops through; it
// reads the database and the Scratch area when a drag begins.
void manage_daw_states(const shell::AppHandle& app);

}  // namespace orvane::commands::daw
