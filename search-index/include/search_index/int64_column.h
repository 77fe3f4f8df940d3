#pragma once
// A column of 64-bit values that the live index keeps, once built (`narrow`),
// as 32-bit steps up from its least value when every value lies within 2^32
// of it, as times in seconds, file sizes and file ids of one catalogue do:
// half the bytes. Reads give the value whichever form is kept; anything that
// changes the column turns it whole again first (`wide`).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace orvane::search_index {

class Int64Column {
 public:
  // Reads the values in order, by value.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::int64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::int64_t;

    const_iterator() = default;
    const_iterator(const Int64Column* column, std::size_t at) : column_(column), at_(at) {}
    std::int64_t operator*() const { return (*column_)[at_]; }
    std::int64_t operator[](difference_type n) const { return (*column_)[at_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { return *this += 1; }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    const_iterator& operator--() { return *this -= 1; }
    const_iterator operator--(int) {
      const_iterator was = *this;
      --*this;
      return was;
    }
    const_iterator& operator+=(difference_type n) {
      at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    const Int64Column* column_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::int64_t;

  Int64Column() = default;
  Int64Column(std::initializer_list<std::int64_t> values) : wide_(values) {}
  explicit Int64Column(std::vector<std::int64_t> values) : wide_(std::move(values)) {}

  std::int64_t operator[](std::size_t r) const {
    return narrow_ ? base_ + static_cast<std::int64_t>(steps_[r]) : wide_[r];
  }
  std::size_t size() const { return narrow_ ? steps_.size() : wide_.size(); }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  // The values as a whole vector, to be changed in place; the column stays
  // whole until narrowed again.
  std::vector<std::int64_t>& wide();
  void reserve(std::size_t n) { wide().reserve(n); }
  void resize(std::size_t n) { wide().resize(n); }
  void push_back(std::int64_t v) { wide().push_back(v); }
  template <typename It>
  void assign(It first, It last) {
    wide().assign(first, last);
  }
  // Keeps the steps when every value fits them; else stays whole. Either
  // way the storage is exact.
  void narrow();
  // The values as they are held whole; none while narrowed.
  const std::vector<std::int64_t>* whole() const { return narrow_ ? nullptr : &wide_; }

  friend bool operator==(const Int64Column& a, const Int64Column& b);
  friend bool operator==(const Int64Column& a, const std::vector<std::int64_t>& b);

 private:
  std::vector<std::int64_t> wide_;
  std::vector<std::uint32_t> steps_;
  std::int64_t base_ = 0;
  bool narrow_ = false;
};

}  // namespace orvane::search_index
