// Test helper: the set-up script and ground tables of a program, so that Python tests can run
// them on database engines. Reads the program from standard input; an optional argument names
// the engine, which replaces the program's own as the driver does. Prints one compact JSON
// object: {"preamble": text, "ground": {predicate: [table, overwrite]}} or {"error": text}.
#include <iostream>
#include <iterator>
#include <string>

#include "compiler/annotations/annotations.h"
#include "parser/program.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  using parser::Json;
  std::string source{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  Json result = Json::empty_object();
  auto parsed = parser::parse_file(source, std::nullopt, {});
  if (!parsed) {
    result.set("error", Json("the program does not parse"));
    std::cout << result.to_string_fmt(false) << "\n";
    return 1;
  }
  auto annotations = compiler::annotations::Annotations::extract_statements(parsed->at("rule"));
  if (!annotations) {
    result.set("error", Json(compiler::user_text(annotations.error())));
    std::cout << result.to_string_fmt(false) << "\n";
    return 1;
  }
  if (argc > 1) annotations->engine = argv[1];
  result.set("preamble", Json(annotations->preamble()));
  Json& ground = result.set("ground", Json::empty_object());
  for (const std::string& predicate : annotations->grounded_predicates()) {
    compiler::annotations::GroundTable table = *annotations->ground(predicate);
    Json entry = Json::empty_array();
    entry.push_back(Json(table.table));
    entry.push_back(Json(table.overwrite));
    ground.set(predicate, std::move(entry));
  }
  std::cout << result.to_string_fmt(false) << "\n";
  return 0;
}
