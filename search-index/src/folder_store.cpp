/*
 * Packs path texts into blocks under a mutex, and holds lists of ids that need no allocation until
 * a second id arrives. The pool hands out views into its blocks, whose bytes stay in place while
 * the pool lives. In a list, cap_ alone tells which union member is live: one_ at 1, the array
 * many_ above that.
 */
#include "search_index/folder_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::search_index {

FolderPath PathPool::store(std::string_view text) {
  if (text.empty()) return {};
  std::lock_guard lock(mutex_);
  if (kBlock - used_ < text.size()) {
    // A path longer than a block gets a block of its own.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, text.size())));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  // Capped at kBlock: after an oversized path, kBlock - used_ would otherwise wrap and seem to
  // leave room.
  used_ = text.size() >= kBlock ? kBlock : used_ + text.size();
  bytes_ += text.size();
  return FolderPath(std::string_view(at, text.size()));
}

std::size_t PathPool::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

IdList::IdList(std::initializer_list<std::uint32_t> ids) {
  for (std::uint32_t id : ids) push_back(id);
}

IdList::IdList(const std::vector<std::uint32_t>& ids) {
  for (std::uint32_t id : ids) push_back(id);
}

IdList::IdList(const IdList& other) {
  for (std::uint32_t id : other) push_back(id);
}

IdList::IdList(IdList&& other) noexcept : size_(other.size_), cap_(other.cap_) {
  if (cap_ > 1) {
    many_ = other.many_;
  } else {
    one_ = other.one_;
  }
  // With cap_ back at 1 the source no longer owns the array, so its destructor frees nothing.
  other.size_ = 0;
  other.cap_ = 1;
  other.one_ = 0;
}

// Taking other by value serves copy and move alike; the old array is freed with it.
IdList& IdList::operator=(IdList other) noexcept {
  swap(*this, other);
  return *this;
}

IdList::~IdList() {
  if (cap_ > 1) delete[] many_;
}

void swap(IdList& a, IdList& b) noexcept {
  std::swap(a.size_, b.size_);
  std::swap(a.cap_, b.cap_);
  // The union holds an id or a pointer; exchanging its bytes covers both.
  unsigned char bytes[sizeof a.many_];
  std::memcpy(bytes, &a.many_, sizeof bytes);
  std::memcpy(&a.many_, &b.many_, sizeof bytes);
  std::memcpy(&b.many_, bytes, sizeof bytes);
}

void IdList::push_back(std::uint32_t id) {
  if (size_ == 0 && cap_ == 1) {
    one_ = id;
    size_ = 1;
    return;
  }
  if (size_ == cap_) {
    // Capacity runs 1, 2, 4, 8: the second id moves the inline one to the heap.
    const std::uint32_t grown = cap_ * 2;
    auto* fresh = new std::uint32_t[grown];
    std::copy(begin(), end(), fresh);
    if (cap_ > 1) delete[] many_;
    many_ = fresh;
    cap_ = grown;
  }
  many_[size_++] = id;
}

bool operator==(const IdList& a, const IdList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace orvane::search_index
