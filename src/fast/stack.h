#pragma once

#include <cstddef>
#include <vector>

namespace marlix {

// The stack of the fast event source's parser states and of its scanner's
// indentation levels: a push stays a store and a compare inline, and the
// rare growth goes out of line: a std::vector's push_back is not inlined
// into the line path's reading of a line (bench/fast_path.sh).
template <class T>
class FastStack {
 public:
  void push_back(T v) {
    if (size_ == items_.size()) [[unlikely]]
      grow();
    items_[size_++] = v;
  }
  void pop_back() { --size_; }
  T back() const { return items_[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  [[gnu::noinline]] void grow() {
    items_.resize(items_.empty() ? 32 : 2 * items_.size());
  }

  std::vector<T> items_;
  std::size_t size_ = 0;
};

}  // namespace marlix
