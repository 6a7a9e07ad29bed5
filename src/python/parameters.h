// The parameters of the module's functions, in their order: the one table that both the argument
// matching (module.cpp) and the function bodies (functions.cpp), which read arguments by
// position, go by.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "python/arguments.h"

namespace quorvel::python {

constexpr Param kSource{"source", ParamKind::Text};
constexpr Param kPredicate{"predicate", ParamKind::Text};
constexpr Param kLimit{"limit", ParamKind::OptionalCount};
constexpr Param kOffset{"offset", ParamKind::OptionalCount};
constexpr Param kEngine{"engine", ParamKind::OptionalText};
constexpr Param kImportRoot{"import_root", ParamKind::OptionalTextList};

constexpr std::array kParseParams{kSource, Param{"file_name", ParamKind::OptionalText}, kEngine,
                                  kImportRoot};
constexpr std::array kCompileParams{kSource, kPredicate, kLimit, kOffset, kEngine, kImportRoot};
constexpr std::array kSearchParams{
    kSource, kPredicate, Param{"pattern", ParamKind::Text}, kLimit, kOffset, kEngine, kImportRoot};
constexpr std::array kSourceParams{kSource, kEngine, kImportRoot};
constexpr std::array kCounterexamplesParams{
    kSource, kPredicate, Param{"name", ParamKind::Text}, kLimit, kOffset, kEngine, kImportRoot};
constexpr std::array kPlanParams{kSource,
                                 kPredicate,
                                 kLimit,
                                 kOffset,
                                 kEngine,
                                 kImportRoot,
                                 Param{"pattern", ParamKind::OptionalText},
                                 Param{"assertion", ParamKind::OptionalText}};
constexpr std::array kTextParams{Param{"text", ParamKind::Text}};
constexpr std::array kFrontMatterParams{kSource};

// The position of the parameter `name` in `params`. Asked in a constant expression, a name that
// is not there fails the build.
template <std::size_t N>
consteval std::size_t position_of(const std::array<Param, N>& params, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::string_view(params[i].name) == name) return i;
  }
  throw "no such parameter";
}

}  // namespace quorvel::python
