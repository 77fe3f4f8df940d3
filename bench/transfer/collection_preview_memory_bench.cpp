// What the collection-file dialog's match preview leaves in the process: a
// file at the legal limits (100,000 collections x 20 members, every member
// found) previewed through the program's own dispatcher, its reply handed to
// this thread and dropped there as the window's main loop does once the page
// has it, then the dialog's cancel. Resident memory before, at the peak and
// after, beside an import of such a file refused because nothing of it
// matches.
//   bench_collection_preview_memory [--collections=N] [--members=M]
#include <future>

#include "base/heap_release.h"
#include "commands_transfer/register.h"
#include "domain_transfer/collection_import.h"
#include "domain_change_events_testing/recording_host.h"
#include "ovcol_fixture.h"
#include "shell/state_registry.h"
#include "test_support/temp_dir.h"

using namespace orvane;
using namespace orvane::bench::ovcol;
using json::Json;

namespace {

struct Answer {
  bool ok = false;
  std::string text;
};

class Window {
 public:
  explicit Window(std::shared_ptr<dbs::Db> db) {
    registry_->manage(std::move(db));
    commands::transfer::manage_transfer_states(app_);
    commands::transfer::register_transfer_commands(dispatcher_);
  }
  ~Window() { dispatcher_.drain(); }

  // One command as the window sends it; the reply's text reaches this thread.
  Answer call(const std::string& name, const Json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json value) { promise->set_value({ok, value.dump()}); },
                           [promise](std::string text) { promise->set_value({true, std::move(text)}); });
    if (!dispatcher_.invoke(app_, std::move(c))) {
      std::fprintf(stderr, "no command %s\n", name.c_str());
      std::exit(1);
    }
    return answer.get();
  }

 private:
  std::shared_ptr<shell::StateRegistry> registry_ = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<domain::change_events::testing::RecordingHost> host_ =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  shell::AppHandle app_{registry_, host_};
  commands::Dispatcher dispatcher_{2};
};

struct Figures {
  long before_kib = 0, peak_kib = 0, after_kib = 0;
  std::size_t reply_bytes = 0;
};

template <class Job>
Figures measure(Job job) {
  Figures f;
  f.before_kib = vm_rss_kib();
  reset_hwm();
  f.reply_bytes = job();
  f.peak_kib = vm_hwm_kib();
  f.after_kib = vm_rss_kib();
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf("  %-36s before %5ld MiB  peak %+5ld MiB  after %+5ld MiB", what, f.before_kib / 1024,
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
  std::shared_ptr<dbs::Db> db = open_folder(tmp.path() / "catalogue");
  Window window(db);
  release_free_heap();  // what writing the files took is no part of the figures

  const Figures previewed = measure([&] {
    Answer reply = window.call("match_ovcol", {{"ovcolPath", matched.string()}, {"precision", "size"}});
    if (!reply.ok) {
      std::fprintf(stderr, "preview failed: %s\n", reply.text.c_str());
      std::exit(1);
    }
    const std::size_t bytes = reply.text.size();
    reply = {};
    window.call("cancel_collection_io", Json::object());
    window.call("reset_collection_io_cancel", Json::object());
    return bytes;
  });
  const Figures refused = measure([&] {
    const Answer reply = window.call("import_collections", {{"ovcolPath", unmatched.string()},
                                                            {"precision", "size"},
                                                            {"inheritColors", false},
                                                            {"targetFolderId", nullptr},
                                                            {"overwrite", false},
                                                            {"selectedUuids", nullptr}});
    if (reply.ok || reply.text != Json(std::string(dt::kNothingImportableText)).dump()) {
      std::fprintf(stderr, "the unmatched import was not refused as nothing importable: %s\n", reply.text.c_str());
      std::exit(1);
    }
    return std::size_t{0};
  });

  std::printf("collection preview memory: %d collections x %d members, resident memory of the process\n", collections,
              members);
  print("preview, reply dropped, cancelled", previewed);
  print("import refused, nothing matches", refused);
  return 0;
}
