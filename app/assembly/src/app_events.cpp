// Events to the windows and the guard around background threads.
#include "app_events.h"

#include "base/logging.h"
#include "database/db.h"

namespace orvane::assembly {

void broadcast_data_changed(const shell::AppHandle& app, const std::vector<std::string>& domains) {
  json::Json payload = json::Json::object();
  payload["domains"] = domains;
  if (auto sent = app.emit_all("data-changed", payload); !sent) {
    logging::record(logging::Level::Warn, "orvane", "data-changed の broadcast に失敗", {{"error", sent.error()}});
  }
}

void run_guarded(std::string_view thread_name, const std::function<void()>& body) {
  try {
    body();
  } catch (const infra::database::LockPoisonedStop& stop) {
    logging::record(logging::Level::Error, "orvane", "ロックが壊れたためスレッドを停止しました",
                    {{"thread", std::string(thread_name)}, {"error", stop.what()}});
  } catch (const std::exception& e) {
    logging::record(logging::Level::Error, "orvane", "スレッドが例外で停止しました",
                    {{"thread", std::string(thread_name)}, {"error", e.what()}});
  }
}

}  // namespace orvane::assembly
