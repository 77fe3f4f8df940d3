/*
 * Runs a function on a new POSIX thread under a given name and returns an owner that waits for it
 * on destruction. spawn passes name and body in a heap packet, which thread_entry takes over on
 * the new thread, setting the name before the body runs. started_, not handle_, tells whether a
 * thread is still owed a join or detach, so both are harmless to repeat.
 */
#include "base/named_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

namespace orvane {
namespace {

constexpr std::size_t kKernelNameBytes = 15;

thread_local std::string t_thread_name;

struct StartPacket {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* arg) {
  std::unique_ptr<StartPacket> packet(static_cast<StartPacket*>(arg));
  set_current_thread_name(packet->name);
  packet->body();
  return nullptr;
}

}  // namespace

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kKernelNameBytes) return std::string(name);
  // name[cut] is the first byte dropped. If "é" fills bytes 14 and 15, name[15] is a continuation
  // byte, so cut falls to 14 and the whole character goes.
  std::size_t cut = kKernelNameBytes;
  // Step back over continuation bytes (10xxxxxx) so a character is never split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  pthread_setname_np(pthread_self(), kernel_thread_name(name).c_str());
}

const std::string& current_thread_name_for_tests() { return t_thread_name; }

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // Overwriting the handle would lose the thread this object still owns, so assignment blocks
    // until that one has finished.
    if (started_) join();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (started_) join();
}

Result<NamedThread, ThreadStartError> NamedThread::spawn(std::string name,
                                                         std::function<void()> body,
                                                         std::size_t stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  auto packet = std::make_unique<StartPacket>(StartPacket{std::move(name), std::move(body)});
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, thread_entry, packet.get());
  pthread_attr_destroy(&attr);
  // thread_entry never ran here, so packet still owns the heap copy and frees it on return.
  if (rc != 0) return unexpected(ThreadStartError{std::strerror(rc)});
  packet.release();  // the thread owns it now
  NamedThread thread;
  thread.handle_ = handle;
  thread.started_ = true;
  return thread;
}

void NamedThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void NamedThread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}

}  // namespace orvane
