#pragma once
// An open file descriptor that closes itself. Exports hand these around so a
// file created "new" is written through the very descriptor that created it.
#include <utility>

namespace orvane::domain::export_files {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now; the close error (errno) or 0.
  int reset();

 private:
  int fd_ = -1;
};

}  // namespace orvane::domain::export_files
