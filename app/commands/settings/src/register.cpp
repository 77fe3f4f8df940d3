// Wiring of the settings, window and dialog commands into the program.
#include "commands_settings/register.h"

#include "command_support.h"
#include "platform/layout_file.h"
#include "startup/background_threads.h"
#include "startup/entry.h"

namespace orvane::commands::settings {

// A registered Desktop wins, and the registry is asked on each call, so one registered later takes
// over from the fallback. The fallback is created once, on first need, and then shared by all
// callers.
std::shared_ptr<Desktop> desktop_of(const CommandContext& ctx) {
  if (auto registered = ctx.app.state().try_get<Desktop>()) return registered;
  static const std::shared_ptr<Desktop> system = make_system_desktop();
  return system;
}

void register_settings_commands(Dispatcher& d) {
  register_preference_documents(d);
  register_layout_commands(d);
  register_splash_commands(d);
  register_window_commands(d);
  register_picker_commands(d);
  register_utility_commands(d);
}

// Takes the states by value and moves the desktop and the layout file source out of them. Launch
// facts are registered on every call, a desktop only when one is given; without it desktop_of uses
// its fallback.
void manage_settings_states(shell::StateRegistry& registry, SettingsStates states,
                            const KeepThread& keep_thread) {
  registry.manage(std::make_shared<LaunchFacts>(states.facts));
  if (states.desktop) registry.manage(std::move(states.desktop));
  auto store = std::make_shared<LayoutStore>(std::move(states.layout_file));
  if (auto writer = store->start_writer()) {
    // The stop callback holds its own reference to the store, so the store outlives the registry's
    // reference for as long as the callback is kept. If no writer starts, the store is still
    // registered below.
    keep_thread("layout-writer", std::move(*writer), [store] { store->stop(); });
  }
  registry.manage(std::move(store));
}

void manage_settings_states(const shell::AppHandle& app) {
  std::random_device seed;
  std::mt19937 random(seed());
  SettingsStates states;
  // Chosen once and then shared, so the commands that read the facts see the same first-launch
  // flag and splash character for the whole run.
  states.facts = choose_launch_facts(startup::is_first_start(), random);
  states.desktop = make_system_desktop();
  states.layout_file = &platform::layout_file_in_effect;
  auto threads = app.state().try_get<startup::BackgroundThreads>();
  manage_settings_states(app.state(), std::move(states),
                         [threads](std::string name, NamedThread thread, std::function<void()> stop) {
                           if (threads) {
                             threads->add(std::move(name), std::move(thread), std::move(stop));
                           } else {
                             // Nobody joins it at exit: stop it now; saves then write directly.
                             stop();
                             // The order matters: join waits for the thread to end, so the writer
                             // has to be told to stop first.
                             thread.join();
                           }
                         });
}

}  // namespace orvane::commands::settings
