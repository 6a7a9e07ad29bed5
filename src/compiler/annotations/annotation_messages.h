// The complaints about annotation arguments that both the compiler's annotation extraction and
// the verifier's directive check make, so that the two say the same thing about the same mistake.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler::annotations {

[[nodiscard]] std::string limit_error(std::string_view predicate);
[[nodiscard]] std::string recursive_depth_error(std::string_view predicate);
// A limit, depth or count written past the largest signed 64-bit number.
[[nodiscard]] std::string limit_too_large_error(std::string_view predicate);
[[nodiscard]] std::string recursive_depth_too_large_error(std::string_view predicate);
[[nodiscard]] std::string repetitions_too_large_error();
[[nodiscard]] std::string recursive_argument_count_error(std::string_view predicate);
// An @OrderBy, @Limit, @Ground, @NoInject or @Iteration whose first argument is a literal other
// than a predicate.
[[nodiscard]] std::string predicate_symbol_error();
// The same of an @OrderBy, @Limit, @Ground or @Recursive, which name the predicate first.
[[nodiscard]] std::string missing_subject_error(std::string_view annotation);
// The same of an annotation whose first argument names a predicate the program does not define.
[[nodiscard]] std::string undefined_subject_error(std::string_view annotation,
                                                  std::string_view predicate);
[[nodiscard]] std::string dataset_error(std::string_view dataset);
[[nodiscard]] std::string attach_database_error();
[[nodiscard]] std::string copy_to_file_error();
[[nodiscard]] std::string ground_table_error(std::string_view predicate);
// `columns`: the predicate's, joined by ", ".
[[nodiscard]] std::string order_by_column_error(std::string_view predicate, std::string_view column,
                                                std::string_view columns);
// `written`: the setting's value as the program writes it.
[[nodiscard]] std::string engine_setting_error(std::string_view setting, std::string_view written);
// `type_error`: the complaint about a type mismatch, which type_checking: false cannot pass over
// on `engine`.
[[nodiscard]] std::string unchecked_type_error(std::string_view type_error,
                                               std::string_view engine);

}  // namespace quorvel::compiler::annotations
