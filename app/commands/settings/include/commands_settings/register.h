#pragma once
// Wiring of the settings, window and dialog commands: the shared states that
// set-up registers once, and the dispatcher bodies.
#include <functional>
#include <memory>
#include <string>

#include "base/named_thread.h"
#include "commands_settings/desktop.h"
#include "commands_settings/launch_facts.h"
#include "commands_settings/layout_store.h"
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::settings {

// Gives every command of the settings, window and dialog family its body.
// Bodies find Db (preference documents), LayoutStore, LaunchFacts and Desktop
// in the registry; without a Desktop they use the running system's. Window
// and dialog commands answer shell::kNoWindowError in a run without windows.
void register_settings_commands(Dispatcher& dispatcher);

struct SettingsStates {
  LaunchFacts facts;
  std::shared_ptr<Desktop> desktop;  // none: the system's, chosen per call
  LayoutStore::FileResolver layout_file;
};
// Takes a started thread with the step that stops it, to join at exit.
using KeepThread = std::function<void(std::string, NamedThread, std::function<void()>)>;

// Registers LaunchFacts, Desktop and LayoutStore and starts the layout writer.
void manage_settings_states(shell::StateRegistry& registry, SettingsStates states,
                            const KeepThread& keep_thread);

// The program's states: the first-launch flag decided at start, the running
// desktop, config.json in the local data folder, the writer joined at exit by
// BackgroundThreads. Call once in set-up, after BackgroundThreads is registered.
void manage_settings_states(const shell::AppHandle& app);

}  // namespace orvane::commands::settings
