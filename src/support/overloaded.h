// A visitor for std::visit made of one lambda per alternative.
#pragma once

namespace quorvel::support {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace quorvel::support
