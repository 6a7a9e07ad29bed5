// The strongly connected components of a directed graph, found by Tarjan's algorithm on an
// explicit stack, so that a long chain of nodes cannot exhaust the C stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

namespace quorvel::support {

// The components reached from `roots`, taken in order (a root reached already is skipped).
// `successors(node)` returns the node's successors as a std::vector<Node>; it is called once for
// each node, when the search enters it, and the successors are followed in their order. Each
// component comes after every component it reaches; its members stand in the order the search
// leaves them, the member it entered first last. The order of the roots and of the successors
// decides every order here: a caller that gives them from ordered containers gets the same
// components in the same order on every run. Node is a small value type ordered by <.
template <class Node, class Roots, class Successors>
[[nodiscard]] std::vector<std::vector<Node>> strongly_connected_components(const Roots& roots,
                                                                           Successors successors) {
  struct Visit {
    std::size_t index;
    std::size_t low;
    bool on_stack;
  };
  // One node whose successors are being followed: the next one to look at.
  struct Frame {
    Node node;
    std::vector<Node> successors;
    std::size_t next = 0;
  };
  std::map<Node, Visit> visits;
  std::vector<Node> stack;
  std::vector<Frame> frames;
  std::vector<std::vector<Node>> components;

  auto enter = [&](const Node& node) {
    const std::size_t index = visits.size();
    visits.insert_or_assign(node, Visit{index, index, true});
    stack.push_back(node);
    frames.push_back(Frame{node, successors(node)});
  };

  for (const auto& root : roots) {
    if (visits.contains(root)) continue;
    enter(Node(root));
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next < frame.successors.size()) {
        const Node successor = frame.successors[frame.next++];
        auto seen = visits.find(successor);
        if (seen == visits.end()) {
          enter(successor);
        } else if (seen->second.on_stack) {
          Visit& visit = visits.find(frame.node)->second;
          visit.low = std::min(visit.low, seen->second.index);
        }
        continue;
      }
      const Node node = std::move(frame.node);
      frames.pop_back();
      const Visit finished = visits.find(node)->second;
      if (!frames.empty()) {
        Visit& parent = visits.find(frames.back().node)->second;
        parent.low = std::min(parent.low, finished.low);
      }
      if (finished.low != finished.index) continue;
      std::vector<Node> component;
      while (true) {
        Node member = std::move(stack.back());
        stack.pop_back();
        visits.find(member)->second.on_stack = false;
        const bool last = member == node;
        component.push_back(std::move(member));
        if (last) break;
      }
      components.push_back(std::move(component));
    }
  }
  return components;
}

}  // namespace quorvel::support
