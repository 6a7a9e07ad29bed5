// Test helper: prints the SELECT statement of the first rule of a program, so that Python tests
// can run it on database engines. Usage: quorvel_rule_sql ENGINE < program; a compile error is
// printed on standard error with exit code 2.
#include <iostream>
#include <iterator>
#include <string>

#include "rule_sql_driver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel_rule_sql ENGINE < program\n";
    return 1;
  }
  std::string program(std::istreambuf_iterator<char>(std::cin), {});
  auto engine = quorvel::compiler::dialects::get(argv[1]);
  if (!engine) {
    std::cerr << engine.error().message << '\n';
    return 1;
  }
  quorvel::compiler::testing::RuleSqlDriver driver(argv[1]);
  std::string sql = driver.program_sql(program);
  if (sql.starts_with("error: ") || sql.starts_with("parse error: ")) {
    std::cerr << sql << '\n';
    return 2;
  }
  std::cout << sql;
  return 0;
}
