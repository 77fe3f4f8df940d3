// Events to the windows and the guard around background threads.
#include "app_events.h"

#include "base/logging.h"
#include "database/db.h"
#include "domain_change_events/data_changed.h"

namespace orvane::assembly {

void broadcast_data_changed(const shell::AppHandle& app, const std::vector<std::string>& domains) {
  // The same routine as every other change: the epoch that cached collection
  // contents are checked against, the event, and the operation index's numbers.
  auto known = domain::change_events::data_domains_named(domains);
  if (!known.empty()) domain::change_events::broadcast_data_changed(app, known);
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
