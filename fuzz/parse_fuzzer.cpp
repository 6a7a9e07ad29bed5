// Arbitrary bytes as a main program (no import roots, so no file reads) and as a front matter
// block: neither may crash, hang or leak, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/front_matter.h"
#include "parser/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::parser;
  const std::string_view source(reinterpret_cast<const char*>(data), size);

  if (auto block = front_matter(source)) {
    (void)check_front_matter(*block);
    (void)front_matter_name(*block);
    (void)front_matter_description(*block);
  }
  (void)opens_front_matter(source);
  (void)blank_front_matter(source);

  auto program = parse_file(source, std::nullopt, {});
  if (program) {
    (void)program->to_string_fmt(true);
  } else {
    (void)program.error().show_message();
  }
  return 0;
}
