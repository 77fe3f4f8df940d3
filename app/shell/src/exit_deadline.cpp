/*
 * Starts one detached timer thread that ends the process with status 1 when kExitDeadline has
 * passed.
 */
#include "exit_deadline.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/logging.h"

namespace orvane::shell {

void arm_exit_deadline() {
  static std::once_flag armed;
  std::call_once(armed, [] {
    std::thread([] {
      std::this_thread::sleep_for(kExitDeadline);
      logging::record(logging::Level::Warn, "orvane::shell",
                      "終了処理が時間内に終わらないため強制終了 (途中の変更は次回起動時に取り消し)",
                      {{"seconds", std::to_string(kExitDeadline.count())}});
      // _Exit runs no destructors or atexit handlers, which could wait on the same stuck work.
      std::_Exit(1);
    }).detach();
  });
}

}  // namespace orvane::shell
