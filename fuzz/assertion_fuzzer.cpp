// Arbitrary bytes as an assertion statement: reading, name resolution, the normal forms and the
// counterexample rules may refuse it, but never crash, hang or exhaust memory, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assertion/normal_form.h"
#include "assertion/parse.h"
#include "assertion/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::assertion;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Schema kSchema = {
      {"P", {"a"}},
      {"Q", {"b"}},
      {"R", {"p"}},
      {"Order", {"id"}},
      {"Price", {"id", "value"}},
      {"Line", {"id", "order", "amount"}},
  };

  auto statement = parse::parse_statement(text);
  if (!statement) return 0;
  (void)translate::translate(*statement, kSchema, "Assert_P_n");
  (void)translate::collect_missing(*statement, kSchema);
  translate::Resolver resolver;
  auto resolved = resolver.resolve(*statement);
  if (!resolved) return 0;
  (void)translate::free_vars(*resolved);
  for (bool negate : {true, false}) {
    auto formula = translate::nnf(*resolved, negate);
    if (!formula) continue;
    auto form = translate::dnf(*formula);
    if (!form) continue;
    for (const translate::Conjunction& conjunction : *form) {
      for (const translate::Lit* literal : conjunction) {
        for (const std::string& name : resolver.free) {
          (void)translate::domain_of(*literal, name, kSchema);
        }
      }
    }
  }
  return 0;
}
