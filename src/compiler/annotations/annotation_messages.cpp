// The texts of the annotation complaints that extraction and the verifier share.
#include "compiler/annotations/annotation_messages.h"

namespace quorvel::compiler::annotations {

// The predicate is spliced in as written, giving "@Limit(P): ..."; extraction uses this text for a
// limit that is negative or not a whole number.
std::string limit_error(std::string_view predicate) {
  return "@Limit(" + std::string(predicate) +
         "): the limit must be a whole number of rows, 0 or more";
}

// The text names -1 as the only value below 1 that a depth may take.
std::string recursive_depth_error(std::string_view predicate) {
  return "@Recursive(" + std::string(predicate) +
         "): the depth is a whole number of steps, 1 or more, or -1 to recurse until nothing "
         "changes";
}

// The bound quoted is the largest signed 64-bit value, which is the range parse_whole_number
// reads.
std::string limit_too_large_error(std::string_view predicate) {
  return "@Limit(" + std::string(predicate) +
         "): the limit is too large: a count of rows is at most 9223372036854775807";
}

std::string recursive_depth_too_large_error(std::string_view predicate) {
  return "@Recursive(" + std::string(predicate) +
         "): the depth is too large: a count of steps is at most 9223372036854775807";
}

std::string repetitions_too_large_error() {
  return "Iteration repetitions must be at most 9223372036854775807.";
}

std::string recursive_argument_count_error(std::string_view predicate) {
  return "@Recursive(" + std::string(predicate) + "): takes the predicate and its depth only";
}

// The annotation carries its "@": ("@Limit", "Q") gives "@Limit(Q) is about 'Q', which the program
// does not define".
std::string undefined_subject_error(std::string_view annotation, std::string_view predicate) {
  return std::string(annotation) + "(" + std::string(predicate) + ") is about '" +
         std::string(predicate) + "', which the program does not define";
}

std::string predicate_symbol_error() {
  return "This annotation requires predicate symbol as the first positional argument.";
}

// Extraction gives this when the first argument written of a @Limit, @OrderBy, @Ground or
// @Recursive names no predicate.
std::string missing_subject_error(std::string_view annotation) {
  return std::string(annotation) + " needs the predicate it is about as its first argument";
}

std::string dataset_error(std::string_view dataset) {
  return "@Dataset: '" + std::string(dataset) +
         "' is not a schema name: write names of letters, digits, '_' and '-', joined by '.'";
}

std::string attach_database_error() {
  return "@AttachDatabase is not supported: a program reads the tables of the database it runs "
         "on, not files";
}

std::string copy_to_file_error() {
  return "@Ground: copy_to_file is not supported: a program writes no file";
}

std::string ground_table_error(std::string_view predicate) {
  const std::string name(predicate);
  return "@Ground(" + name + "): the table is named by a predicate name, as in @Ground(" + name +
         ", T), which stores the rows in the table of T; a text or an expression names no table";
}

// `columns` arrives already joined, so the list appears exactly as the caller formed it.
std::string order_by_column_error(std::string_view predicate, std::string_view column,
                                  std::string_view columns) {
  const std::string name(predicate);
  return "@OrderBy(" + name + "): '" + name + "' has no column '" + std::string(column) +
         "' (its columns: " + std::string(columns) + ")";
}

// `written` can be empty when the setting kept no text as written, and the message then ends with
// "not ".
std::string engine_setting_error(std::string_view setting, std::string_view written) {
  return "@Engine: the setting " + std::string(setting) + " must be true or false, not " +
         std::string(written);
}

// The type complaint is kept word for word, and the engine name is added after it.
std::string unchecked_type_error(std::string_view type_error, std::string_view engine) {
  return std::string(type_error) + "; type_checking: false cannot pass over it on " +
         std::string(engine) + ", whose SQL casts values to the types inference finds";
}

}  // namespace quorvel::compiler::annotations
