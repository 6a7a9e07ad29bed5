// Test helper: prints the script that computes one predicate of a program, as the compiler writes
// it for the host's compile and search. Usage:
//   quorvel_predicate_sql ENGINE PREDICATE [limit=N] [offset=N] [search=PATTERN] < program
// A parse or compile error is printed on standard error with exit code 2.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/universe/universe.h"
#include "parser/program.h"

int main(int argc, char** argv) {
  using namespace quorvel::compiler;
  if (argc < 3) {
    std::cerr << "usage: quorvel_predicate_sql ENGINE PREDICATE [limit=N] [offset=N] "
                 "[search=PATTERN] < program\n";
    return 1;
  }
  quorvel::compiler::universe::Pagination pagination;
  std::optional<std::string> pattern;
  for (int i = 3; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option.starts_with("limit="))
      pagination.limit = std::stoull(std::string(option.substr(6)));
    else if (option.starts_with("offset="))
      pagination.offset = std::stoull(std::string(option.substr(7)));
    else if (option.starts_with("search="))
      pattern = std::string(option.substr(7));
    else {
      std::cerr << "unknown option " << option << '\n';
      return 1;
    }
  }
  std::string source(std::istreambuf_iterator<char>(std::cin), {});
  auto parsed = quorvel::parser::parse_file(source, std::nullopt, {});
  if (!parsed) {
    std::cerr << parsed.error().show_message();
    return 2;
  }
  auto program = quorvel::compiler::universe::PemoraProgram::new_with_engine(
      *parsed, {}, {}, std::string_view(argv[1]));
  if (!program) {
    std::cerr << user_text(program.error()) << '\n';
    return 2;
  }
  quorvel::compiler::universe::Request request(*program);
  auto script = request.formatted_predicate_sql_impl(argv[2], pagination, pattern);
  if (!script) {
    std::cerr << user_text(script.error()) << '\n';
    return 2;
  }
  std::cout << *script;
  return 0;
}
