// A stack whose first entries live inline: the tree walks keep their pending nodes here, so a
// walk over a small tree, the common case, allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel::support {

template <class T, std::size_t InlineCount = 16>
class SmallStack {
 public:
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  void push_back(T value) {
    if (size_ < InlineCount) {
      inline_[size_] = std::move(value);
    } else {
      overflow_.push_back(std::move(value));
    }
    ++size_;
  }
  template <class... Arguments>
  void emplace_back(Arguments&&... arguments) {
    push_back(T{std::forward<Arguments>(arguments)...});
  }

  [[nodiscard]] T& back() noexcept {
    return size_ <= InlineCount ? inline_[size_ - 1] : overflow_.back();
  }
  void pop_back() noexcept {
    if (size_ > InlineCount) overflow_.pop_back();
    --size_;
  }

 private:
  std::array<T, InlineCount> inline_;
  std::vector<T> overflow_;
  std::size_t size_ = 0;
};

}  // namespace quorvel::support
