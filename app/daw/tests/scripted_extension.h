/*
 * Runs a Unix socket server on its own thread for as long as the object lives. The constructor is
 * listening before it returns, so a client may connect at once. Connections are served one at a
 * time: a request line is read, counted, and handed to the script on the server thread, so state
 * the script shares with the test needs its own synchronization.
 */
#pragma once
// A scripted stand-in for the extension: listens on a socket and answers
// each connection with whatever the test's script writes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace orvane::daw::testing_support {

class ScriptedExtension {
 public:
  // script(fd, request line) answers one connection; the socket closes after.
  ScriptedExtension(std::string path, std::function<void(int, const std::string&)> script)
      : path_(std::move(path)), script_(std::move(script)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed, so copying at most size - 1 bytes leaves a terminator.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0 || stop_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        std::string line;
        char c;
        // Reads byte by byte to stop exactly after the newline, leaving later bytes for the
        // script.
        while (::recv(fd, &c, 1, 0) == 1) {
          line.push_back(c);
          if (c == '\n') break;
        }
        requests_.fetch_add(1);
        script_(fd, line);
        ::close(fd);
      }
    });
  }
  ~ScriptedExtension() {
    // Set before the shutdown that wakes accept, so the loop ends.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    ::unlink(path_.c_str());
  }
  int requests() const { return requests_.load(); }

  static void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
      const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  std::string path_;
  std::function<void(int, const std::string&)> script_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace orvane::daw::testing_support
