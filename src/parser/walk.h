// The one walk over a syntax tree that every stage's tree walks use, read-only or editing in place.
// It keeps its own stack, so a tree of any depth leaves the call stack alone.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "parser/json.h"
#include "support/small_stack.h"

namespace quorvel::parser {

// What a visitor answers for the node it was given.
enum class Walk : std::uint8_t {
  Descend,  // go on to the node's children
  Prune,    // leave the node's children out
  Stop,     // end the whole walk
};

namespace detail {

// The visitor's answer, `Walk::Descend` for one that answers nothing.
template <class Visit, class... Arguments>
Walk answer(Visit& visit, Arguments&... arguments) {
  if constexpr (std::is_void_v<std::invoke_result_t<Visit&, Arguments&...>>) {
    visit(arguments...);
    return Walk::Descend;
  } else {
    return visit(arguments...);
  }
}

}  // namespace detail

// Visits `tree` and every node below it in pre-order: a node before its children, an array's
// elements in order, an object's values in key order. `visit` takes the node, and if it wants it
// the key the node stands under in its object ("" for the root and for array elements); it answers
// a `Walk`, or nothing to always descend. `leave`, when given, takes each node that was descended
// into once its children are done, for the walks that work bottom-up. With a mutable tree the
// visitor may change the node it is given and what lies below it (its children are read after
// the visit), nothing else. Answers whether a visit stopped the walk.
template <class Node, class Visit, class Leave = std::nullptr_t>
  requires std::same_as<std::remove_const_t<Node>, Json>
bool walk(Node& tree, Visit&& visit, Leave&& leave = nullptr) {
  constexpr bool kLeaves = !std::is_null_pointer_v<std::remove_cvref_t<Leave>>;
  struct Pending {
    Node* node;
    std::string_view key;
    bool children_done;
  };
  support::SmallStack<Pending> pending;
  pending.push_back({&tree, {}, false});
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    if constexpr (kLeaves) {
      if (next.children_done) {
        if constexpr (std::is_invocable_v<Leave&, Node&, std::string_view>) {
          leave(*next.node, next.key);
        } else {
          leave(*next.node);
        }
        continue;
      }
    }
    Walk answer;
    if constexpr (std::is_invocable_v<Visit&, Node&, std::string_view>) {
      answer = detail::answer(visit, *next.node, next.key);
    } else {
      answer = detail::answer(visit, *next.node);
    }
    if (answer == Walk::Stop) return true;
    if (answer == Walk::Prune) continue;
    if constexpr (kLeaves) pending.push_back({next.node, next.key, true});
    // Children go on the stack last first, so that they come off it in order.
    if (next.node->is_array()) {
      auto& elements = [&]() -> auto& {
        if constexpr (std::is_const_v<Node>)
          return next.node->as_array();
        else
          return next.node->as_array_mut();
      }();
      for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        pending.push_back({&*element, {}, false});
      }
    } else if (next.node->is_object()) {
      auto& entries = [&]() -> auto& {
        if constexpr (std::is_const_v<Node>)
          return next.node->as_object();
        else
          return next.node->as_object_mut();
      }();
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        pending.push_back({&entry->second, entry->first, false});
      }
    }
  }
  return false;
}

// `walk` that shows `visit` the objects of the tree only, with no key: arrays are passed through,
// texts, numbers, booleans and nulls left out. (A visitor that prunes by key must see the arrays
// under the key too: it takes `walk`.)
template <class Node, class Visit>
  requires std::same_as<std::remove_const_t<Node>, Json>
bool walk_objects(Node& tree, Visit&& visit) {
  return walk(tree, [&visit](Node& node) {
    if (node.is_array()) return Walk::Descend;
    if (!node.is_object()) return Walk::Prune;
    return detail::answer(visit, node);
  });
}

// Whether `test` holds for any object of the tree, itself included.
template <class Test>
[[nodiscard]] bool any_object(const Json& tree, Test&& test) {
  return walk_objects(
      tree, [&test](const Json& node) { return test(node) ? Walk::Stop : Walk::Descend; });
}

}  // namespace quorvel::parser
