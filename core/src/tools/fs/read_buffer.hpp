#pragma once
// Room for one file's bytes at a time, reused from file to file. Unlike a
// std::string it is never zero-filled: a string shrunk to a small file fills
// the gap again when the next larger file grows it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace fs_io {

class ReadBuffer {
 public:
  std::string_view bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  char* data() { return data_.get(); }

  // At least `capacity` bytes of room, keeping the bytes held.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    capacity = std::max(capacity, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  // The first `size` bytes of the room (at most the capacity) as they were last written.
  void set_size(std::size_t size) { size_ = std::min(size, capacity_); }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace fs_io
