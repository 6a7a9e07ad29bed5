// Front matter: line scanning by hand, YAML through libyaml. Validation loads the whole stream as
// documents; the "name" and "description" lookups walk the first document's events, because only
// the events tell an untagged plain scalar (resolved by the core schema) from a quoted or tagged
// one.
#include "parser/front_matter.h"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <memory>

#include "support/white_space.h"

namespace quorvel::parser {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view without_byte_order_mark(std::string_view source) {
  if (source.starts_with(kByteOrderMark)) source.remove_prefix(kByteOrderMark.size());
  return source;
}

bool is_fence(std::string_view line) { return support::white_space::trim_end(line) == "---"; }

// A parser over `text` that is deleted with its owner.
class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~YamlParser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  bool ready() const { return ready_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ready_ = false;
};

class YamlEvent {
 public:
  YamlEvent() = default;
  ~YamlEvent() { clear(); }
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;

  // Reads the next event, dropping the previous one; false on a YAML error.
  bool next(yaml_parser_t* parser) {
    clear();
    filled_ = yaml_parser_parse(parser, &event_) != 0;
    return filled_;
  }
  const yaml_event_t& operator*() const { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  void clear() {
    if (filled_) yaml_event_delete(&event_);
    filled_ = false;
  }
  yaml_event_t event_{};
  bool filled_ = false;
};

std::size_t line_of_offset(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The reader's complaint without its position, and the 1-based line within `text` it points at.
FrontMatterProblem yaml_problem(const yaml_parser_t& parser, std::string_view text) {
  std::string message = parser.problem != nullptr ? parser.problem : "the YAML reader failed";
  if (parser.context != nullptr) {
    message += " ";
    message += parser.context;
  }
  // A reader error (bad encoding, control characters) locates itself by byte offset only.
  std::size_t line = parser.error == YAML_READER_ERROR ? line_of_offset(text, parser.problem_offset)
                                                       : parser.problem_mark.line + 1;
  return {std::move(message), line};
}

// libyaml looks over every open flow collection for each token it reads, so its time grows with
// the square of the nesting depth (30,000 levels take seconds, a megabyte of brackets hours).
// Deeper nesting is refused before it gets there. Brackets inside quotes count too, which can
// only overstate the depth.
constexpr std::size_t kMaxFlowDepth = 1000;

std::optional<FrontMatterProblem> nesting_problem(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '[' || c == '{') {
      if (++depth > kMaxFlowDepth) {
        return FrontMatterProblem{
            "flow collections nested more than " + std::to_string(kMaxFlowDepth) + " levels deep",
            line_of_offset(text, at)};
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Nothing when `text` loads as a stream of documents; else the problem with its line in `text`.
std::optional<FrontMatterProblem> load_problem(std::string_view text) {
  if (std::optional<FrontMatterProblem> problem = nesting_problem(text)) return problem;
  YamlParser parser(text);
  if (!parser.ready()) return FrontMatterProblem{"the YAML reader failed", 1};
  while (true) {
    yaml_document_t document;
    if (yaml_parser_load(parser.get(), &document) == 0) {
      return yaml_problem(*parser.get(), text);
    }
    bool end_of_stream = yaml_document_get_root_node(&document) == nullptr;
    yaml_document_delete(&document);
    if (end_of_stream) return std::nullopt;
  }
}

// What a node resolves to, as far as the lookups care.
enum class ValueKind { String, Null, Other };

struct Value {
  ValueKind kind = ValueKind::Other;
  std::string text;
};

bool all_of(std::string_view text, bool (*digit)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), digit);
}
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

bool is_core_int(std::string_view text) {
  if (text.starts_with("0o")) return all_of(text.substr(2), is_octal);
  if (text.starts_with("0x")) return all_of(text.substr(2), is_hex);
  return all_of(without_sign(text), is_decimal);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, or infinity, or NaN.
bool is_core_float(std::string_view text) {
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return true;
  std::string_view rest = without_sign(text);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
  std::size_t exponent = rest.find_first_of("eE");
  std::string_view mantissa = rest.substr(0, exponent);
  std::size_t point = mantissa.find('.');
  bool mantissa_ok = point == std::string_view::npos
                         ? all_of(mantissa, is_decimal)
                         : (point == 0 ? all_of(mantissa.substr(1), is_decimal)
                                       : all_of(mantissa.substr(0, point), is_decimal) &&
                                             (point + 1 == mantissa.size() ||
                                              all_of(mantissa.substr(point + 1), is_decimal)));
  if (!mantissa_ok) return false;
  return exponent == std::string_view::npos ||
         all_of(without_sign(rest.substr(exponent + 1)), is_decimal);
}

// An untagged plain scalar, resolved by the YAML core schema.
ValueKind resolve_plain(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return ValueKind::Null;
  }
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
      text == "FALSE") {
    return ValueKind::Other;
  }
  if (is_core_int(text) || is_core_float(text)) return ValueKind::Other;
  return ValueKind::String;
}

Value scalar_value(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  std::string text(reinterpret_cast<const char*>(scalar.value), scalar.length);
  if (scalar.tag == nullptr) {
    ValueKind kind =
        scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(text) : ValueKind::String;
    return {kind, std::move(text)};
  }
  std::string_view tag = reinterpret_cast<const char*>(scalar.tag);
  if (tag == "!" || tag == YAML_STR_TAG) return {ValueKind::String, std::move(text)};
  if (tag == YAML_NULL_TAG) return {ValueKind::Null, std::move(text)};
  return {ValueKind::Other, std::move(text)};
}

const yaml_char_t* anchor_of(const yaml_event_t& event) {
  switch (event.type) {
    case YAML_SCALAR_EVENT: return event.data.scalar.anchor;
    case YAML_SEQUENCE_START_EVENT: return event.data.sequence_start.anchor;
    case YAML_MAPPING_START_EVENT: return event.data.mapping_start.anchor;
    default: return nullptr;
  }
}

using Anchors = std::map<std::string, Value, std::less<>>;

// Reads one node whose first event is `event`, consuming the events of a collection to its end
// (with a depth count, not recursion) and recording every anchor met on the way.
std::optional<Value> read_node(yaml_parser_t* parser, YamlEvent& event, Anchors& anchors) {
  std::optional<Value> result;
  std::size_t depth = 0;
  while (true) {
    Value here;
    switch (event->type) {
      case YAML_SCALAR_EVENT: here = scalar_value(*event); break;
      case YAML_ALIAS_EVENT: {
        auto found = anchors.find(reinterpret_cast<const char*>(event->data.alias.anchor));
        if (found != anchors.end()) here = found->second;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: ++depth; break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (depth == 0) return std::nullopt;  // an end is no node
        --depth;
        break;
      default: return std::nullopt;
    }
    if (const yaml_char_t* anchor = anchor_of(*event)) {
      anchors[reinterpret_cast<const char*>(anchor)] = here;
    }
    if (!result) result = std::move(here);  // the first event decides; a collection is Other
    if (depth == 0) return result;
    if (!event.next(parser)) return std::nullopt;
  }
}

// The value under `key` in the first document's top-level mapping (the last one when the key is
// repeated), or nothing when the block does not load, has no document, or lacks the key.
std::optional<Value> lookup(const FrontMatter& block, std::string_view key) {
  if (load_problem(block.text)) return std::nullopt;
  YamlParser parser(block.text);
  if (!parser.ready()) return std::nullopt;
  YamlEvent event;
  if (!event.next(parser.get()) || event->type != YAML_STREAM_START_EVENT) return std::nullopt;
  if (!event.next(parser.get()) || event->type != YAML_DOCUMENT_START_EVENT) return std::nullopt;
  if (!event.next(parser.get()) || event->type != YAML_MAPPING_START_EVENT) return std::nullopt;
  Anchors anchors;
  std::optional<Value> found;
  while (event.next(parser.get()) && event->type != YAML_MAPPING_END_EVENT) {
    std::optional<Value> name = read_node(parser.get(), event, anchors);
    if (!name || !event.next(parser.get())) return std::nullopt;
    std::optional<Value> value = read_node(parser.get(), event, anchors);
    if (!value) return std::nullopt;
    if (name->kind == ValueKind::String && name->text == key) found = std::move(value);
  }
  return found;
}

}  // namespace

bool opens_front_matter(std::string_view source) {
  source = without_byte_order_mark(source);
  if (source.empty()) return false;
  return is_fence(source.substr(0, source.find('\n')));
}

std::optional<FrontMatter> front_matter(std::string_view source) {
  source = without_byte_order_mark(source);
  std::size_t line_end = source.find('\n');
  if (line_end == std::string_view::npos || !is_fence(source.substr(0, line_end))) {
    return std::nullopt;
  }
  const std::size_t content_start = line_end + 1;
  std::size_t content_lines = 0;
  for (std::size_t at = content_start; at < source.size();) {
    line_end = source.find('\n', at);
    std::string_view line =
        source.substr(at, line_end == std::string_view::npos ? line_end : line_end - at);
    if (is_fence(line)) {
      return FrontMatter{std::string(source.substr(content_start, at - content_start)),
                         content_lines + 2};
    }
    if (line_end == std::string_view::npos) break;
    ++content_lines;
    at = line_end + 1;
  }
  return std::nullopt;
}

std::optional<FrontMatterProblem> check_front_matter(const FrontMatter& block) {
  std::optional<FrontMatterProblem> problem = load_problem(block.text);
  if (problem) problem->line = std::min(problem->line + 1, block.lines);
  return problem;
}

std::optional<FrontMatterName> front_matter_name(const FrontMatter& block) {
  std::optional<Value> value = lookup(block, "name");
  if (!value || value->kind != ValueKind::String) return std::nullopt;
  std::string_view name = support::white_space::trim(value->text);
  if (name.empty()) return std::nullopt;

  std::size_t line = 1;
  std::string_view rest = block.text;
  for (std::size_t index = 0; !rest.empty(); ++index) {
    std::size_t end = rest.find('\n');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (support::white_space::trim_start(piece).starts_with("name:")) {
      line = index + 2;
      break;
    }
  }
  return FrontMatterName{std::string(name), line};
}

std::optional<std::string> front_matter_description(const FrontMatter& block) {
  std::optional<Value> value = lookup(block, "description");
  if (!value) return std::nullopt;
  switch (value->kind) {
    case ValueKind::String: return std::string(support::white_space::trim(value->text));
    case ValueKind::Null: return std::string();
    case ValueKind::Other: return std::nullopt;
  }
  return std::nullopt;
}

std::string blank_front_matter(std::string_view source) {
  std::optional<FrontMatter> block = front_matter(source);
  if (!block) return std::string(source);
  std::string_view rest = without_byte_order_mark(source);
  for (std::size_t line = 0; line < block->lines; ++line) {
    std::size_t end = rest.find('\n');
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string blanked(block->lines, '\n');
  blanked.append(rest);
  return blanked;
}

}  // namespace quorvel::parser
