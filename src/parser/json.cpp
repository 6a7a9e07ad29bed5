// Json: deep copy, equality, destruction, accessors, the JSON writer and the debug form, each a
// loop over an explicit stack so that no tree depth can exhaust the call stack.
#include "parser/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>

#include "parser/keys.h"
#include "support/fault.h"
#include "support/small_stack.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::parser {

// Reaches the payload of a value whose kind the caller has already checked.
class JsonAccess {
 public:
  static Json::Array& array(Json& value) {
    return *std::get<std::unique_ptr<Json::Array>>(value.value_);
  }
  static const Json::Array& array(const Json& value) {
    return *std::get<std::unique_ptr<Json::Array>>(value.value_);
  }
  static Json::Object& object(Json& value) {
    return *std::get<std::unique_ptr<Json::Object, JsonObjectDeleter>>(value.value_);
  }
  static const Json::Object& object(const Json& value) {
    return *std::get<std::unique_ptr<Json::Object, JsonObjectDeleter>>(value.value_);
  }
  static Json::Object::Entries& entries(Json::Object& object) { return object.entries_; }
  static const JsonText& text(const Json& value) { return std::get<JsonText>(value.value_); }
  static const std::string& str(const Json& value) { return text(value).text(); }
  static std::string& str(Json& value) { return std::get<JsonText>(value.value_).own_text(); }
  static bool boolean(const Json& value) { return std::get<bool>(value.value_); }
  static std::int64_t integer(const Json& value) { return std::get<std::int64_t>(value.value_); }

  // Copies a Null, Bool, Int or Str; a container becomes an empty container of its kind.
  static void copy_shallow(Json& to, const Json& from) {
    switch (from.kind()) {
      case Json::Kind::Null: to.value_ = std::monostate{}; break;
      case Json::Kind::Bool: to.value_ = boolean(from); break;
      case Json::Kind::Int: to.value_ = integer(from); break;
      case Json::Kind::Str: to.value_ = text(from); break;
      case Json::Kind::Array: to.value_ = std::make_unique<Json::Array>(); break;
      case Json::Kind::Object:
        to.value_ = std::unique_ptr<Json::Object, JsonObjectDeleter>(new Json::Object());
        break;
    }
  }
};

namespace {

using Access = JsonAccess;

bool is_container(const Json& value) {
  return value.kind() == Json::Kind::Array || value.kind() == Json::Kind::Object;
}

bool is_empty_container(const Json& value) {
  if (value.kind() == Json::Kind::Array) return Access::array(value).empty();
  if (value.kind() == Json::Kind::Object) return Access::object(value).empty();
  return false;
}

bool has_children(const Json& value) { return is_container(value) && !is_empty_container(value); }

// A container's working end while it is destroyed: its last entry.
// The container must not be empty.
Json& working_end(Json& node) {
  if (node.kind() == Json::Kind::Array) return Access::array(node).back();
  return Access::object(node).back().second;
}

// Removes the working end; never allocates.
void drop_working_end(Json& node) {
  if (node.kind() == Json::Kind::Array) {
    Access::array(node).pop_back();
  } else {
    Access::object(node).pop_back();
  }
}

// Destroys entries at the working end until one has children of its own, and answers it; nullptr
// once the container is empty.
Json* first_nested(Json& node) {
  while (is_container(node) && !is_empty_container(node)) {
    Json& entry = working_end(node);
    if (has_children(entry)) return &entry;
    drop_working_end(node);
  }
  return nullptr;
}

[[noreturn]] void wrong_kind(std::string_view expected, const Json& found) {
  std::string text = "expected ";
  text += expected;
  text += ", got \"";
  text += found.kind_word();
  text += '"';
  support::fault(std::move(text));
}

void append_int(std::string& out, std::int64_t value) {
  std::array<char, 24> digits;
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

// One object entry in the writer's order: rank, then position in the object (byte order).
struct SortedEntry {
  int rank;
  const JsonKey* key;
  const Json* value;
};

// A container being written: the next child to write and, for an object, its slice of the
// shared entry buffer.
struct WriteFrame {
  const Json* node;
  std::size_t next;
  std::size_t count;
  std::size_t entries_begin;
  std::size_t depth;
};

void append_debug_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const support::utf8::Decoded decoded = support::utf8::decode(text, at);
    const char32_t code_point = decoded.code_point;
    at += decoded.length;
    switch (code_point) {
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\0': out += "\\0"; continue;
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      default: break;
    }
    if (support::unicode::is_grapheme_extend(code_point) ||
        !support::unicode::is_printable(code_point)) {
      out += "\\u{";
      int shift = 28;
      while (shift > 0 && ((code_point >> shift) & 0xF) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) out += kHex[(code_point >> shift) & 0xF];
      out += '}';
    } else {
      support::utf8::append(out, code_point);
    }
  }
  out += '"';
}

}  // namespace

namespace {

// A key's head with its text after it, as one allocation.
JsonKey::Head* new_head(std::string_view text, std::uint8_t rank) {
  auto* head = static_cast<JsonKey::Head*>(::operator new(sizeof(JsonKey::Head) + text.size()));
  head->size = static_cast<std::uint32_t>(text.size());
  head->rank = rank;
  if (!text.empty()) std::memcpy(reinterpret_cast<char*>(head + 1), text.data(), text.size());
  return head;
}

// The grammar's keys in an open-addressing table: a key's text is stored once (for the life of
// the process), and its rank is found once, when the key is made.
class KnownKeys {
 public:
  KnownKeys() {
    for (std::string_view key : keys::kAll) {
      std::size_t slot = slot_of(key);
      while (!slots_[slot].empty()) slot = (slot + 1) % kSlots;
      slots_[slot] = key;
      heads_[slot] = new_head(key, static_cast<std::uint8_t>(kShared | key_priority(key)));
    }
  }
  // The head of `text`, or nullptr for a key that is not known.
  [[nodiscard]] const JsonKey::Head* find(std::string_view text) const noexcept {
    if (text.empty()) return nullptr;
    for (std::size_t slot = slot_of(text);; slot = (slot + 1) % kSlots) {
      if (slots_[slot].empty()) return nullptr;
      if (slots_[slot] == text) return heads_[slot];
    }
  }

  static constexpr std::size_t kSlots = 256;  // well above twice the number of keys
  static constexpr std::uint8_t kShared = 0x80;

 private:
  static std::size_t slot_of(std::string_view text) noexcept {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    return (text.size() * 31 + byte(0) * 7 + byte(text.size() / 2) * 17 + byte(text.size() - 1)) %
           kSlots;
  }

  std::array<std::string_view, kSlots> slots_{};
  std::array<const JsonKey::Head*, kSlots> heads_{};
};

const KnownKeys& known_keys() {
  static const KnownKeys table;
  return table;
}

}  // namespace

const JsonKey::Head* JsonKey::empty_head() noexcept {
  static const Head head{0, static_cast<std::uint8_t>(kShared | key_priority(""))};
  return &head;
}

void JsonKey::release() noexcept { ::operator delete(const_cast<Head*>(head_)); }

JsonKey::JsonKey(std::string_view text) {
  // A key of 4 GB or more does not fit: like any value too large to hold, it is out of memory.
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  if (text.empty()) {
    head_ = empty_head();
  } else if (const Head* known = known_keys().find(text)) {
    head_ = known;
  } else {
    head_ = new_head(text, static_cast<std::uint8_t>(key_priority(text)));
  }
}

JsonKey::JsonKey(const JsonKey& other)
    : head_(other.owned() ? new_head(other.view(), other.head_->rank) : other.head_) {}

JsonKey& JsonKey::operator=(const JsonKey& other) {
  if (this != &other) *this = JsonKey(other);
  return *this;
}

JsonKey& JsonKey::operator=(JsonKey&& other) noexcept {
  if (this != &other) {
    if (owned()) release();
    head_ = std::exchange(other.head_, empty_head());
  }
  return *this;
}

JsonEntries::JsonEntries(const JsonEntries& other) {
  reserve(other.size_);
  for (const value_type& entry : other) emplace_back(entry);
}

JsonEntries::JsonEntries(JsonEntries&& other) noexcept { take(other); }

JsonEntries& JsonEntries::operator=(const JsonEntries& other) {
  if (this != &other) *this = JsonEntries(other);
  return *this;
}

JsonEntries& JsonEntries::operator=(JsonEntries&& other) noexcept {
  if (this != &other) {
    clear();
    if (!is_inline()) {
      ::operator delete(static_cast<void*>(data_));
      data_ = inline_entries();
      capacity_ = kInline;
    }
    take(other);
  }
  return *this;
}

JsonEntries::~JsonEntries() {
  clear();
  if (!is_inline()) ::operator delete(static_cast<void*>(data_));
}

void JsonEntries::take(JsonEntries& other) noexcept {
  if (other.is_inline()) {
    for (std::uint32_t at = 0; at < other.size_; ++at) {
      ::new (static_cast<void*>(data_ + at)) value_type(std::move(other.data_[at]));
    }
    size_ = other.size_;
    other.clear();
    return;
  }
  data_ = std::exchange(other.data_, other.inline_entries());
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, kInline);
}

void JsonEntries::clear() noexcept {
  // From the back, as a vector does; the values' own destructors keep deep trees off the stack.
  while (size_ > 0) pop_back();
}

void JsonEntries::pop_back() noexcept {
  --size_;
  data_[size_].~value_type();
}

JsonEntries::iterator JsonEntries::erase(const_iterator at) noexcept {
  const std::size_t index = static_cast<std::size_t>(at - data_);
  std::move(data_ + index + 1, data_ + size_, data_ + index);
  pop_back();
  return data_ + index;
}

void JsonEntries::grow_to(std::size_t count) {
  // Sizes stay below 2^32 entries: more is more memory than any tree can hold.
  if (count > UINT32_MAX / 2) throw std::bad_alloc();
  auto* grown = static_cast<value_type*>(::operator new(count * sizeof(value_type)));
  for (std::uint32_t at = 0; at < size_; ++at) {
    ::new (static_cast<void*>(grown + at)) value_type(std::move(data_[at]));
    data_[at].~value_type();
  }
  if (!is_inline()) ::operator delete(static_cast<void*>(data_));
  data_ = grown;
  capacity_ = static_cast<std::uint32_t>(count);
}

JsonObject::JsonObject(std::initializer_list<value_type> entries) {
  entries_.reserve(entries.size());
  for (const value_type& entry : entries) emplace(entry.first, entry.second);
}

std::size_t JsonObject::lower_bound(std::string_view key) const noexcept {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  while (high - low > 8) {
    const std::size_t middle = low + (high - low) / 2;
    if (entries_[middle].first.view() < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  while (low < high && entries_[low].first.view() < key) ++low;
  return low;
}

std::size_t JsonObject::position(std::string_view key) const noexcept {
  const std::size_t count = entries_.size();
  if (count > 8) {
    const std::size_t at = lower_bound(key);
    return at < count && entries_[at].first.view() == key ? at : count;
  }
  // Small objects: a scan that compares lengths before bytes, and a known key's text by address.
  for (std::size_t at = 0; at < count; ++at) {
    const JsonKey& candidate = entries_[at].first;
    if (candidate.size() != key.size()) continue;
    // An empty key may have no text at all: memcmp must not see it.
    if (key.empty() || candidate.data() == key.data() ||
        std::memcmp(candidate.data(), key.data(), key.size()) == 0) {
      return at;
    }
  }
  return count;
}

std::pair<JsonObject::iterator, bool> JsonObject::emplace(std::string_view key, Json value) {
  // Builders mostly add keys in order: then the entry goes to the end without a search.
  if (entries_.empty() || entries_.back().first.view() < key) {
    entries_.emplace_back(key, std::move(value));
    return {end() - 1, true};
  }
  const std::size_t at = lower_bound(key);
  if (entries_[at].first.view() == key) return {begin() + at, false};
  auto inserted = entries_.emplace(begin() + at, key, std::move(value));
  return {inserted, true};
}

std::pair<JsonObject::iterator, bool> JsonObject::insert_or_assign(std::string_view key,
                                                                   Json value) {
  // As emplace, with the value moved in once where the entry is new.
  if (entries_.empty() || entries_.back().first.view() < key) {
    entries_.emplace_back(key, std::move(value));
    return {end() - 1, true};
  }
  const std::size_t at = lower_bound(key);
  if (entries_[at].first.view() == key) {
    entries_[at].second = std::move(value);
    return {begin() + at, false};
  }
  return {entries_.emplace(begin() + at, key, std::move(value)), true};
}

std::size_t JsonObject::erase(std::string_view key) {
  auto entry = find(key);
  if (entry == end()) return 0;
  entries_.erase(entry);
  return 1;
}

Json::Json(Array elements) : value_(std::make_unique<Array>(std::move(elements))) {}
Json::Json(Object entries)
    : value_(std::unique_ptr<Object, JsonObjectDeleter>(new Object(std::move(entries)))) {}

void JsonObjectDeleter::operator()(JsonObject* object) const noexcept { delete object; }

Json::Json(const Json& other) {
  // Pairs (copy, original) whose children are still to be copied.
  support::SmallStack<std::pair<Json*, const Json*>> pending;
  auto copy_node = [&](Json& to, const Json& from) {
    Access::copy_shallow(to, from);
    if (is_container(from) && !is_empty_container(from)) pending.emplace_back(&to, &from);
  };
  copy_node(*this, other);
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    if (from->kind() == Kind::Array) {
      const Array& source = Access::array(*from);
      Array& target = Access::array(*to);
      target.resize(source.size());  // no reallocation after this: the addresses hold
      for (std::size_t i = 0; i < source.size(); ++i) copy_node(target[i], source[i]);
    } else {
      const Object& source = Access::object(*from);
      Object::Entries& target = Access::entries(Access::object(*to));
      target.reserve(source.size());  // no reallocation after this: the addresses hold
      for (const auto& [key, value] : source) {
        copy_node(target.emplace_back(key, Json()).second, value);
      }
    }
  }
}

Json& Json::operator=(const Json& other) {
  if (this != &other) {
    Json copy(other);
    std::swap(value_, copy.value_);
  }
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before the old value is dropped.
    Json taken(std::move(other));
    std::swap(value_, taken.value_);
  }
  return *this;
}

namespace {

// How deep the destructor's shortcut below recurses before it leaves the rest to the loop.
constexpr int kEmptyingDepth = 16;

// Empties `node` from its working end, emptying a nested container first by recursion while
// `depth` lasts; answers whether the node was emptied. Stopping early leaves a smaller tree, so
// the loop of the destructor finishes it. Never allocates, recurses at most `depth` deep: the
// common shallow tree is gone without parking anything.
bool empty_shallow(Json& node, int depth) {
  while (is_container(node) && !is_empty_container(node)) {
    Json& entry = working_end(node);
    if (has_children(entry) && (depth == 0 || !empty_shallow(entry, depth - 1))) return false;
    drop_working_end(node);
  }
  return true;
}

}  // namespace

Json::~Json() {
  if (!has_children(*this)) return;
  if (empty_shallow(*this, kEmptyingDepth)) return;
  // Destruction runs when memory may be exhausted, so it must not allocate: the containers still
  // to finish form a chain through the tree itself. Descending into a nested container parks the
  // one being emptied, and the parked chain goes into the slot the nested container leaves, so
  // every destructor that runs here meets a value without children.
  Json node(std::move(*this));
  Json parked;
  for (;;) {
    if (Json* slot = first_nested(node)) {
      Json nested(std::move(*slot));
      *slot = std::move(parked);
      parked = std::move(node);
      node = std::move(nested);
      continue;
    }
    if (parked.is_null()) return;
    // The parked container's working end holds the rest of the chain.
    node = std::move(parked);
    parked = std::move(working_end(node));
    drop_working_end(node);
  }
}

bool Json::eq(const Json& other) const {
  support::SmallStack<std::pair<const Json*, const Json*>> pending;
  pending.emplace_back(this, &other);
  while (!pending.empty()) {
    auto [left, right] = pending.back();
    pending.pop_back();
    if (left->kind() != right->kind()) return false;
    switch (left->kind()) {
      case Kind::Null: break;
      case Kind::Bool:
        if (Access::boolean(*left) != Access::boolean(*right)) return false;
        break;
      case Kind::Int:
        if (Access::integer(*left) != Access::integer(*right)) return false;
        break;
      case Kind::Str:
        if (!Access::text(*left).shares(Access::text(*right)) &&
            Access::str(*left) != Access::str(*right))
          return false;
        break;
      case Kind::Array: {
        const Array& a = Access::array(*left);
        const Array& b = Access::array(*right);
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) pending.emplace_back(&a[i], &b[i]);
        break;
      }
      case Kind::Object: {
        const Object& a = Access::object(*left);
        const Object& b = Access::object(*right);
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
          if (i->first.view() != j->first.view()) return false;
          pending.emplace_back(&i->second, &j->second);
        }
        break;
      }
    }
  }
  return true;
}

std::string_view Json::kind_word() const noexcept {
  static constexpr std::string_view kWords[] = {"null", "bool", "int", "string", "array", "object"};
  return kWords[value_.index()];
}

void Json::not_an_object() const { wrong_kind("object", *this); }

const Json::Array& Json::as_array() const {
  if (!is_array()) wrong_kind("array", *this);
  return Access::array(*this);
}

const std::string& Json::as_str() const {
  if (!is_str()) wrong_kind("string", *this);
  return Access::str(*this);
}

std::int64_t Json::as_int() const {
  if (!is_int()) wrong_kind("int", *this);
  return Access::integer(*this);
}

bool Json::as_bool() const {
  if (!is_bool()) wrong_kind("bool", *this);
  return Access::boolean(*this);
}

std::string Json::as_var_name() const {
  if (is_str()) return Access::str(*this);
  if (is_int()) {
    std::string text;
    append_int(text, Access::integer(*this));
    return text;
  }
  wrong_kind("string or int var_name", *this);
}

Json::Object& Json::as_object_mut() {
  if (!is_object()) support::fault("expected object");
  return Access::object(*this);
}

Json::Array& Json::as_array_mut() {
  if (!is_array()) support::fault("expected array");
  return Access::array(*this);
}

std::string& Json::as_str_mut() {
  if (!is_str()) support::fault("expected string");
  return Access::str(*this);
}

Json* Json::find_mut(std::string_view key) {
  Object& entries = as_object_mut();
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : &found->second;
}

const Json& Json::at(std::string_view key) const {
  const Json* found = find(key);
  if (found == nullptr) support::fault("no entry found for key");
  return *found;
}

Json& Json::at_mut(std::string_view key) {
  Json* found = find_mut(key);
  if (found == nullptr) support::fault("no entry found for key");
  return *found;
}

Json& Json::set(std::string_view key, Json value) {
  Object& entries = as_object_mut();
  auto found = entries.find(key);
  if (found != entries.end()) {
    found->second = std::move(value);
    return found->second;
  }
  return entries.emplace(key, std::move(value)).first->second;
}

bool Json::erase(std::string_view key) {
  Object& entries = as_object_mut();
  auto found = entries.find(key);
  if (found == entries.end()) return false;
  entries.erase(found);
  return true;
}

Json& Json::push_back(Json value) { return as_array_mut().emplace_back(std::move(value)); }

int key_priority(std::string_view key) noexcept {
  static constexpr std::pair<std::string_view, int> kRanks[] = {
      {keys::kHead, 0},       {keys::kField, 0},       {keys::kExpression, 0},
      {keys::kFieldValue, 0}, {keys::kConjunction, 0}, {keys::kPredicateName, 0},
      {keys::kBody, 1},       {keys::kValue, 1},       {keys::kRecord, 1},
      {keys::kLiteral, 1},    {keys::kConjunct, 1},    {keys::kVariable, 2},
      {keys::kPredicate, 3},  {keys::kFullText, 99},
  };
  for (const auto& [name, rank] : kRanks) {
    if (name == key) return rank;
  }
  return 50;
}

void Json::dump(std::string& out, bool pretty, std::size_t depth) const {
  write(out, pretty, depth, 0, nullptr);
}

void Json::write_pieces(bool pretty, std::size_t piece_bytes,
                        const std::function<void(std::string)>& take) const {
  std::string out;
  out.reserve(piece_bytes + piece_bytes / 8);  // the first piece does not grow by copying either
  write(out, pretty, 0, piece_bytes, &take);
  take(std::move(out));
}

namespace {

// The writer's output: a text kept as long as its capacity, written through a cursor, so that a
// byte costs a store and not a call that checks the capacity and ends the text every time.
class OutBuffer {
 public:
  explicit OutBuffer(std::string& out) : out_(out), used_(out.size()) { open_up(out_.capacity()); }
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() { finish(); }

  // Room for `count` more bytes.
  void ensure(std::size_t count) {
    if (out_.size() - used_ < count) grow(count);
  }
  // The writes below assume the room was ensured.
  void put(char byte) { out_[used_++] = byte; }
  void put(std::string_view text) {
    std::memcpy(out_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void blanks(std::size_t count) {
    std::memset(out_.data() + used_, ' ', count);
    used_ += count;
  }
  void append(std::string_view text) {
    ensure(text.size());
    put(text);
  }
  // A text as JSON escapes it, between double quotes.
  void quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    ensure(text.size() + 2);
    put('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t at = 0; at < text.size(); ++at) {
      const unsigned char byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      // The run and its escape, and the rest of the text with its closing quote, still fit.
      ensure(at - run + 6 + (text.size() - at) + 1);
      put(text.substr(run, at - run));
      run = at + 1;
      switch (byte) {
        case '\t': put("\\t"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        default: {
          const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
          put(std::string_view(escape, sizeof escape));
        }
      }
    }
    put(text.substr(run));
    put('"');
  }
  [[nodiscard]] std::size_t size() const { return used_; }
  // Ends the text at what was written.
  void finish() { out_.resize(used_); }
  // Hands the text written so far to `take` and starts a new one of `capacity` bytes.
  void hand_over(const std::function<void(std::string)>& take, std::size_t capacity) {
    finish();
    take(std::move(out_));
    out_ = std::string();
    used_ = 0;
    open_up(capacity);
  }

 private:
  void grow(std::size_t count) { open_up(std::max(used_ + count, out_.size() * 2)); }
  // Makes the text `size` bytes long without filling the new bytes: each is written before
  // finish() ends the text at what was written.
  void open_up(std::size_t size) {
    out_.resize_and_overwrite(std::max(size, out_.capacity()),
                              [](char*, std::size_t length) { return length; });
  }

  std::string& out_;
  std::size_t used_;
};

}  // namespace

// As OutBuffer::quoted writes it.
std::size_t json_string_size(std::string_view text) noexcept {
  std::size_t size = text.size() + 2;
  for (char byte : text) {
    const unsigned char code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code != '"' && code != '\\') continue;
    size += code == '\t' || code == '\n' || code == '\r' || code == '"' || code == '\\' ? 1 : 5;
  }
  return size;
}

char* write_json_string(std::string_view text, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    std::memcpy(out, text.data() + run, at - run);
    out += at - run;
    run = at + 1;
    *out++ = '\\';
    switch (byte) {
      case '\t': *out++ = 't'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 0xF];
    }
  }
  std::memcpy(out, text.data() + run, text.size() - run);
  out += text.size() - run;
  *out++ = '"';
  return out;
}

void Json::write_pieces_and_free(bool pretty, std::size_t piece_bytes,
                                 const std::function<void(std::string)>& take) {
  std::string out;
  out.reserve(piece_bytes + piece_bytes / 8);
  write(out, pretty, 0, piece_bytes, &take, /*free_written=*/true);
  value_ = std::monostate{};  // a scalar or an empty container, which opened no frame
  take(std::move(out));
}

void Json::write(std::string& text, bool pretty, std::size_t depth, std::size_t piece_bytes,
                 const std::function<void(std::string)>* take, bool free_written) const {
  std::vector<WriteFrame> frames;
  std::vector<SortedEntry> entries;  // the sorted entries of every object on the frame stack
  OutBuffer out(text);

  // Writes a scalar or an empty container whole; opens any other container as a new frame.
  auto begin_value = [&](const Json& value, std::size_t level) {
    switch (value.kind()) {
      case Kind::Null: out.append("null"); return;
      case Kind::Bool: out.append(Access::boolean(value) ? "true" : "false"); return;
      case Kind::Int: {
        std::array<char, 24> digits;
        auto result =
            std::to_chars(digits.data(), digits.data() + digits.size(), Access::integer(value));
        out.append(std::string_view(digits.data(), result.ptr - digits.data()));
        return;
      }
      case Kind::Str: out.quoted(Access::str(value)); return;
      case Kind::Array: {
        const Array& elements = Access::array(value);
        if (elements.empty()) {
          out.append("[]");
          return;
        }
        out.append("[");
        frames.push_back({&value, 0, elements.size(), 0, level});
        break;
      }
      case Kind::Object: {
        const Object& map = Access::object(value);
        if (map.empty()) {
          out.append("{}");
          return;
        }
        out.append("{");
        const std::size_t begin = entries.size();
        for (const auto& [key, child] : map) {
          entries.push_back({key.rank(), &key, &child});
        }
        // The entries come in byte order; a stable insertion sort by rank is all that is left,
        // and objects are small.
        for (std::size_t at = begin + 1; at < entries.size(); ++at) {
          const SortedEntry moving = entries[at];
          std::size_t to = at;
          while (to > begin && entries[to - 1].rank > moving.rank) {
            entries[to] = entries[to - 1];
            --to;
          }
          entries[to] = moving;
        }
        frames.push_back({&value, 0, map.size(), begin, level});
        break;
      }
    }
    if (pretty) out.append("\n");
  };

  begin_value(*this, depth);
  while (!frames.empty()) {
    if (take != nullptr && out.size() >= piece_bytes) {
      out.hand_over(*take, piece_bytes + piece_bytes / 8);  // a new piece never grows by copying
    }
    WriteFrame& frame = frames.back();
    const std::size_t level = frame.depth + 1;
    // The separator before this child, or the closing bracket, with the indentation.
    out.ensure(level + 3);
    if (frame.next > 0) {
      if (frame.next < frame.count) out.put(',');
      if (pretty) out.put('\n');
    }
    if (frame.next == frame.count) {
      if (pretty) out.blanks(frame.depth);
      const bool is_object = frame.node->kind() == Kind::Object;
      out.put(is_object ? '}' : ']');
      if (is_object) entries.resize(frame.entries_begin);
      // Every container below this one is freed already: what is left is one level deep. The
      // value is the caller's to change (write_pieces_and_free), and nothing reads it again.
      if (free_written) const_cast<Json*>(frame.node)->value_ = std::monostate{};
      frames.pop_back();
      continue;
    }
    const std::size_t index = frame.next++;
    if (pretty) out.blanks(level);
    const Json* child;
    if (frame.node->kind() == Kind::Array) {
      child = &Access::array(*frame.node)[index];
    } else {
      const SortedEntry& entry = entries[frame.entries_begin + index];
      // Keys take the same escapes as texts: a key can come from a file name (an import
      // prefix), and writing it raw would give invalid JSON. Ordinary keys are unchanged.
      out.quoted(entry.key->view());
      out.append(pretty ? ": " : ":");
      child = entry.value;
    }
    begin_value(*child, level);  // may push a frame: `frame` is not used after this
  }
}

std::string Json::to_string_fmt(bool pretty) const {
  std::string out;
  out.reserve(4096);
  dump(out, pretty, 0);
  return out;
}

std::string Json::debug() const {
  std::string out;
  // A container being written: its node and the next child.
  struct Frame {
    const Json* node;
    std::size_t next;
    Object::const_iterator entry;
  };
  std::vector<Frame> frames;

  auto begin_value = [&](const Json& value) {
    switch (value.kind()) {
      case Kind::Null: out += "Null"; return;
      case Kind::Bool: out += Access::boolean(value) ? "Bool(true)" : "Bool(false)"; return;
      case Kind::Int:
        out += "Int(";
        append_int(out, Access::integer(value));
        out += ')';
        return;
      case Kind::Str:
        out += "Str(";
        append_debug_quoted(out, Access::str(value));
        out += ')';
        return;
      case Kind::Array:
        out += "Array([";
        frames.push_back({&value, 0, {}});
        return;
      case Kind::Object:
        out += "Object({";
        frames.push_back({&value, 0, Access::object(value).begin()});
        return;
    }
  };

  begin_value(*this);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const bool is_object = frame.node->kind() == Kind::Object;
    const std::size_t count =
        is_object ? Access::object(*frame.node).size() : Access::array(*frame.node).size();
    if (frame.next == count) {
      out += is_object ? "})" : "])";
      frames.pop_back();
      continue;
    }
    if (frame.next++ > 0) out += ", ";
    const Json* child;
    if (is_object) {
      append_debug_quoted(out, frame.entry->first.view());
      out += ": ";
      child = &frame.entry->second;
      ++frame.entry;
    } else {
      child = &Access::array(*frame.node)[frame.next - 1];
    }
    begin_value(*child);  // may push a frame: `frame` is not used after this
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Json& value) {
  return out << value.to_string_fmt(true);
}

}  // namespace quorvel::parser
