// What the collection-file dialog's match preview leaves in the process: a
// file at the legal limits (100,000 collections x 20 members, every member
// found) previewed on a worker thread as the dispatcher runs it, its reply
// written and let go of, as when the dialog is cancelled or closed. Resident
// memory before, at the peak and after, once as the command does it and once
// without giving the heap back, beside an import refused because nothing of
// such a file matches.
//   bench_collection_preview_memory [--collections=N] [--members=M]
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/heap_release.h"
#include "commands_transfer/match_reply.h"
#include "domain_transfer/collection_import.h"
#include "ovcol_fixture.h"
#include "test_support/temp_dir.h"

using namespace orvane;
using namespace orvane::bench::ovcol;

namespace {

struct Figures {
  long before_kib = 0, peak_kib = 0, after_kib = 0;
  std::size_t reply_bytes = 0;
};

// Runs `job` on a thread that lives on, as the dispatcher's workers do, and
// measures around it: the job's reply goes to this thread, which drops it, as
// the window's main loop does once the page has it; the worker meanwhile
// goes on to what comes next (a small block of its own that stays).
template <class Job>
Figures measure(Job job) {
  Figures f;
  f.before_kib = vm_rss_kib();
  reset_hwm();
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> reply;
  bool done = false;
  std::thread worker([&] {
    std::string text = job();
    std::unique_ptr<std::string> next;
    {
      std::lock_guard lock(mutex);
      reply = std::move(text);
      next = std::make_unique<std::string>(64, 'x');
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reply.has_value(); });
    f.reply_bytes = reply->size();
    reply.reset();
  }
  f.peak_kib = vm_hwm_kib();
  f.after_kib = vm_rss_kib();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  worker.join();
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf("  %-34s before %5ld MiB  peak %+5ld MiB  after %+5ld MiB", what, f.before_kib / 1024,
              (f.peak_kib - f.before_kib) / 1024, (f.after_kib - f.before_kib) / 1024);
  if (f.reply_bytes > 4096) std::printf("  (reply %.1f MiB)", double(f.reply_bytes) / (1 << 20));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int collections = 100'000;
  int members = 20;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--collections=", 0) == 0) collections = std::atoi(a.c_str() + 14);
    if (a.rfind("--members=", 0) == 0) members = std::atoi(a.c_str() + 10);
  }
  orvane::testing::TempDir tmp;
  const fs::path matched = tmp.path() / "matched.ovcol";
  const fs::path unmatched = tmp.path() / "unmatched.ovcol";
  if (!write_ovcol(matched, collections, members, "take_") || !write_ovcol(unmatched, collections, members, "elsewhere_"))
    return 1;
  auto db = open_folder(tmp.path() / "catalogue");
  release_free_heap();  // what writing the files took is no part of the figures

  auto preview = [&](const std::function<void()>& release) {
    return [&db, &matched, release]() -> std::string {
      auto result = dt::run_collection_match(*db, matched, dt::MatchPrecision::Size, nullptr);
      if (!result) {
        std::fprintf(stderr, "preview failed: %s\n", result.error().display().c_str());
        std::exit(1);
      }
      return commands::transfer::match_reply_text(std::move(*result), release);
    };
  };
  const Figures kept = measure(preview(nullptr));
  release_free_heap();  // the next figure starts where this one would have without the leftovers
  const Figures given_back = measure(preview(release_free_heap));
  const Figures refused = measure([&]() -> std::string {
    dt::CollectionImportEnv env;
    env.db = db.get();
    dt::CollectionImportRequest request;
    request.ovcol = unmatched;
    auto counts = dt::run_collection_import(env, request);
    if (counts || counts.error().display() != dt::kNothingImportableText) {
      std::fprintf(stderr, "the unmatched import was not refused as nothing importable\n");
      std::exit(1);
    }
    return counts.error().display();
  });

  std::printf("collection preview memory: %d collections x %d members, resident memory of the process\n", collections,
              members);
  print("preview, reply, heap given back", given_back);
  print("preview, reply, heap kept", kept);
  print("import refused, nothing matches", refused);
  return 0;
}
