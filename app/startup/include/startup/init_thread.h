#pragma once
// The start-up initialisation thread: behind the splash screen it matches
// moved library roots (portable edition), loads the search index from its files
// (else rebuilds it from the catalogue and saves it, else runs with an empty
// one), announces `startup-index-ready`, tidies the analysis database, wakes
// the analysis workers and hands over to the watchers.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app_handle.h"
#include "startup/services.h"

namespace orvane::startup {

struct InitInputs {
  shell::AppHandle app;
  fs::path index_dir;
  std::shared_ptr<StartupCatalogue> catalogue;
  std::shared_ptr<IndexService> index;
  // Portable edition only; absent in the standard edition.
  std::function<void(const shell::AppHandle&)> match_library_roots;
  // Wakes the similarity and scratch analysis workers, when they exist.
  std::function<void()> wake_analysis;
  // When the index lacks libraries that could not be read (a full or failing
  // data disk), how often to look whether they open now; once they all do,
  // the index is rebuilt with them, saved, and "data-changed" (libraries)
  // tells the windows. None: no second try (tests).
  std::optional<std::chrono::milliseconds> lacking_retry;
};

// The thread body; also callable directly (tests).
void run_startup_initialisation(const InitInputs& in);

// False when the index announced at start-up lacks libraries that failed to
// load: tests watch with it how the start-up load went.
bool startup_index_complete_for_tests();

}  // namespace orvane::startup
