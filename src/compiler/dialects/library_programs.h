// Each engine's library program: rules in the source language that every program compiled for the
// engine gets appended (arrows, equality, ArgMin and kin, engine-specific helpers).
#pragma once

#include <string_view>

namespace quorvel::compiler::dialects {

// The program text, which begins and ends with a line feed; trino and presto share one text.
// `engine` is one of kSupportedEngines; any other name is an internal fault.
[[nodiscard]] std::string_view library_program(std::string_view engine);

}  // namespace quorvel::compiler::dialects
