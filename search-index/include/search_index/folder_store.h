#pragma once
// Compact storage for the folder tree: there are often more folders than
// sounds, so each folder's path is kept once in a shared pool of text and its
// child ids inline when there is one.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::search_index {

// A folder path or name held in a PathPool; reads like a string_view and
// converts to std::string where a copy is wanted. Valid while its pool lives.
struct FolderPath : std::string_view {
  constexpr FolderPath() = default;
  constexpr FolderPath(std::string_view text) : std::string_view(text) {}
  operator std::string() const { return std::string(data(), size()); }
  std::string_view view() const { return *this; }
  friend std::string operator+(const FolderPath& a, std::string_view b) {
    std::string out(a.view());
    out.append(b);
    return out;
  }
  friend std::string operator+(const FolderPath& a, const char* b) { return a + std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& os, const FolderPath& p) { return os << p.view(); }
};

// Append-only text in fixed blocks that never move, so views stay valid while
// the pool lives. Appends are serialised; reading stored text needs no lock.
class PathPool {
 public:
  FolderPath store(std::string_view text);
  std::size_t bytes() const;

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // in the last block
  std::size_t bytes_ = 0;
};

// Folder ids; one id is kept inline, more on the heap.
class IdList {
 public:
  IdList() = default;
  IdList(std::initializer_list<std::uint32_t> ids);
  explicit IdList(const std::vector<std::uint32_t>& ids);
  IdList(const IdList& other);
  IdList(IdList&& other) noexcept;
  IdList& operator=(IdList other) noexcept;
  ~IdList();

  void push_back(std::uint32_t id);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* begin() const { return cap_ > 1 ? many_ : &one_; }
  const std::uint32_t* end() const { return begin() + size_; }
  std::uint32_t operator[](std::size_t i) const { return begin()[i]; }
  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }
  friend bool operator==(const IdList& a, const IdList& b);
  friend void swap(IdList& a, IdList& b) noexcept;

 private:
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 1;
  union {
    std::uint32_t one_ = 0;
    std::uint32_t* many_;
  };
};

}  // namespace orvane::search_index
