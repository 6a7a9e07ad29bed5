// Arbitrary bytes as a program taken down the compile path as the host's calls take it: the
// program check (its facts read as rows, against every fact a tree), every predicate's script
// (compile_all), then one predicate's plan with a search pattern. An error is an answer; a crash,
// a sanitizer report, an internal fault (thrown out of here, so libFuzzer reports it) or a slow
// input is a finding.
//
// The first byte chooses the engine: its low three bits index the supported engines (7: the
// program's own @Engine), the rest pick the planned predicate. The other bytes are the program,
// with no import roots, so nothing is read from disk.
//
// Built with QUORVEL_FUZZ_STACK_BYTES (compile_small_stack_fuzzer), each input runs on a thread
// with that much stack and no more, as on a host's small worker thread: a stage that runs out of
// room must refuse with the stack error, which is an answer here; running past the thread's end
// is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/engines.h"
#include "compiler/universe/universe.h"
#include "parser/names.h"
#include "parser/program.h"
#include "support/stack_guard.h"
#include "verifier/fact_shapes.h"
#include "verifier/verifier.h"

namespace {

using quorvel::compiler::universe::PemoraProgram;

std::optional<PemoraProgram> build(const quorvel::parser::Json& tree,
                                   std::optional<std::string_view> engine) {
  auto program = PemoraProgram::new_with_engine(tree, {}, {}, engine);
  if (!program) {
    (void)quorvel::compiler::user_text(program.error());
    return std::nullopt;
  }
  return std::move(*program);
}

void compile_path(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t selector = data[0];
  const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<std::string_view> engine;
  if (std::size_t index = selector & 7u; index < quorvel::compiler::kSupportedEngines.size()) {
    engine = quorvel::compiler::kSupportedEngines[index];
  }

  auto tree = quorvel::parser::parse_file(source, std::nullopt, {});
  if (!tree) return;

  // The program check, as the host's check makes it: the plain facts read as rows, one tree per
  // shape of them. Where the shapes answer, the answer must be the whole tree's.
  const quorvel::verifier::CheckResult whole = quorvel::verifier::validate(*tree, {}, engine);
  std::vector<quorvel::parser::JoinedFile> files;
  if (auto rows = quorvel::parser::parse_file_for_text(source, std::nullopt, {}, files)) {
    if (auto answered = quorvel::verifier::validate_fact_rows(*rows, files, engine)) {
      bool same = answered->errors.size() == whole.errors.size() &&
                  answered->warnings == whole.warnings &&
                  answered->assertions.size() == whole.assertions.size();
      for (std::size_t i = 0; same && i < whole.errors.size(); ++i) {
        same = answered->errors[i].text() == whole.errors[i].text();
      }
      if (!same) throw std::logic_error("the facts' rows and their trees check differently");
    }
  } else {
    throw std::logic_error("parse_file_for_text refuses what parse_file reads");
  }

  auto all = build(*tree, engine);
  if (!all) return;
  const std::vector<std::string> predicates = all->user_defined_predicates();
  quorvel::compiler::universe::Request every(*all);
  for (const std::string& name : predicates) {
    auto script = every.formatted_predicate_sql_impl(name, {}, std::nullopt);
    if (!script) (void)quorvel::compiler::user_text(script.error());
  }
  if (predicates.empty()) return;

  // A fresh request on the same program, as the host makes one per call on a kept program.
  const std::string& name = predicates[(selector >> 3) % predicates.size()];
  quorvel::compiler::universe::Request planned(*all);
  auto steps = planned.formatted_predicate_plan(name, {.limit = 3, .offset = 1}, "a|1");
  if (!steps) {
    // Messages are shown with the names the user wrote.
    const auto names = quorvel::parser::PredicateNames::of(*tree);
    (void)names.written(quorvel::compiler::user_text(steps.error()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
#if defined(QUORVEL_FUZZ_STACK_BYTES)
  struct Input {
    const std::uint8_t* data;
    std::size_t size;
  } input{data, size};
  const bool ran = quorvel::support::run_on_thread(
      QUORVEL_FUZZ_STACK_BYTES,
      [](void* context) {
        const auto* input = static_cast<const Input*>(context);
        try {
          compile_path(input->data, input->size);
        } catch (const quorvel::support::StackExhausted& exhausted) {
          (void)exhausted.text();
        }
      },
      &input);
  if (!ran) __builtin_trap();
#else
  compile_path(data, size);
#endif
  return 0;
}
