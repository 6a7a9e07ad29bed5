// The syntax-tree value every stage reads and rewrites, and its one JSON writer.
// Copy, equality, writing and destruction walk trees with explicit stacks, so depth is unbounded.
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::parser {

// An object key: one pointer, to its length, its writer's rank and its text. The grammar's keys
// (`keys::kAll`) point at one shared copy; any other key owns a copy of its own.
class JsonKey {
 public:
  JsonKey(std::string_view text);
  JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
  JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
  JsonKey(const JsonKey& other);
  JsonKey(JsonKey&& other) noexcept : head_(other.head_) { other.head_ = empty_head(); }
  JsonKey& operator=(const JsonKey& other);
  JsonKey& operator=(JsonKey&& other) noexcept;
  ~JsonKey() {
    if (owned()) release();
  }

  [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  [[nodiscard]] const char* data() const noexcept {
    return reinterpret_cast<const char*>(head_ + 1);
  }
  [[nodiscard]] std::size_t size() const noexcept { return head_->size; }
  [[nodiscard]] bool empty() const noexcept { return head_->size == 0; }
  // The JSON writer's rank (`key_priority`).
  [[nodiscard]] int rank() const noexcept { return head_->rank & kRankBits; }

  friend bool operator==(const JsonKey& key, std::string_view text) noexcept {
    return key.view() == text;
  }
  friend std::strong_ordering operator<=>(const JsonKey& key, std::string_view text) noexcept {
    return key.view() <=> text;
  }

  // What a key points at; its text follows it.
  struct Head {
    std::uint32_t size;
    std::uint8_t rank;  // the writer's rank, and kShared
  };

 private:
  static constexpr std::uint8_t kShared = 0x80;  // the text belongs to the table of known keys
  static constexpr std::uint8_t kRankBits = 0x7F;
  [[nodiscard]] bool owned() const noexcept { return (head_->rank & kShared) == 0; }
  // The shared head of the empty key (moved-from keys point at it).
  [[nodiscard]] static const Head* empty_head() noexcept;
  void release() noexcept;

  const Head* head_;
};

// A Str's text. Copies of a tree share it rather than copy it (a syntax tree holds millions of
// short texts, and the stages copy subtrees all the time); it is copied on the first edit of a
// shared one. The count is atomic: threads copy subtrees of one shared program at once.
class JsonText {
 public:
  explicit JsonText(std::string text) : block_(new Block{std::move(text), 1}) {}
  JsonText(const JsonText& other) noexcept : block_(other.block_) {
    block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  JsonText(JsonText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  JsonText& operator=(const JsonText& other) noexcept {
    JsonText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  JsonText& operator=(JsonText&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~JsonText() {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete block_;
    }
  }

  [[nodiscard]] const std::string& text() const noexcept { return block_->text; }
  // The text, made this value's own first when it is shared.
  [[nodiscard]] std::string& own_text() {
    if (block_->refs.load(std::memory_order_acquire) > 1) {
      JsonText own{std::string(block_->text)};
      std::swap(block_, own.block_);
    }
    return block_->text;
  }
  [[nodiscard]] bool shares(const JsonText& other) const noexcept { return block_ == other.block_; }

 private:
  struct Block {
    std::string text;
    std::atomic<std::size_t> refs;
  };
  Block* block_;
};

class JsonObject;
// Deletes an object payload where JsonObject is complete, so that Json's inline members do not
// need it to be.
struct JsonObjectDeleter {
  void operator()(JsonObject* object) const noexcept;
};

class Json {
 public:
  using Array = std::vector<Json>;
  // Keys are unique and iterate in byte order; lookups take any string_view.
  using Object = JsonObject;

  // The variants, in their fixed order.
  enum class Kind : std::uint8_t { Null, Bool, Int, Str, Array, Object };

  Json() noexcept = default;  // Null
  Json(std::nullptr_t) noexcept {}
  template <std::same_as<bool> B>
  Json(B value) noexcept : value_(static_cast<bool>(value)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, char8_t> &&
             !std::same_as<I, char16_t> && !std::same_as<I, char32_t> && !std::same_as<I, wchar_t>)
  Json(I value) noexcept : value_(static_cast<std::int64_t>(value)) {}
  Json(std::string text) : value_(JsonText(std::move(text))) {}
  Json(std::string_view text) : value_(JsonText(std::string(text))) {}
  Json(const char* text) : value_(JsonText(std::string(text))) {}
  // Note that braced lists (`Array{a, b}`, `Object{{"k", v}}`) copy their elements; move large
  // subtrees in with `push_back` / `set` instead.
  Json(Array elements);
  Json(Object entries);

  Json(const Json& other);  // deep copy
  Json(Json&& other) noexcept : value_(std::move(other.value_)) { other.value_ = std::monostate{}; }
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json();

  // The Str holding a copy of `text`.
  [[nodiscard]] static Json from(std::string_view text) { return Json(text); }
  [[nodiscard]] static Json empty_array() { return Json(Array{}); }
  [[nodiscard]] static Json empty_object();

  [[nodiscard]] Json clone() const { return Json(*this); }
  [[nodiscard]] bool eq(const Json& other) const;
  friend bool operator==(const Json& left, const Json& right) { return left.eq(right); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  // "null", "bool", "int", "string", "array" or "object".
  [[nodiscard]] std::string_view kind_word() const noexcept;
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
  [[nodiscard]] bool is_int() const noexcept { return kind() == Kind::Int; }
  [[nodiscard]] bool is_str() const noexcept { return kind() == Kind::Str; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }

  // Typed reads; a value of another kind is an internal fault ("expected object, got \"array\"").
  // The Object and Array payloads live on the heap: their addresses survive moves of the value
  // and stay fixed while the tree is not edited, so a node's `&as_object()` can serve as its
  // identity.
  [[nodiscard]] const Object& as_object() const;
  [[nodiscard]] const Array& as_array() const;
  [[nodiscard]] const std::string& as_str() const;
  [[nodiscard]] std::int64_t as_int() const;
  [[nodiscard]] bool as_bool() const;
  // An Int as its decimal text, a Str copied.
  [[nodiscard]] std::string as_var_name() const;

  // In-place edits; a value of another kind is the internal fault "expected object" or
  // "expected array".
  [[nodiscard]] Object& as_object_mut();
  [[nodiscard]] Array& as_array_mut();
  [[nodiscard]] std::string& as_str_mut();

  // Object lookups (an internal fault on a non-object, as `as_object`). `find` answers nullptr
  // for an absent key; `at` and `operator[]` treat it as the fault "no entry found for key".
  [[nodiscard]] const Json* find(std::string_view key) const;
  [[nodiscard]] Json* find_mut(std::string_view key);
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  [[nodiscard]] const Json& at(std::string_view key) const;
  [[nodiscard]] const Json& operator[](std::string_view key) const { return at(key); }
  [[nodiscard]] Json& at_mut(std::string_view key);
  // Inserts or replaces the entry of `key` (the old value is dropped); returns the stored value.
  Json& set(std::string_view key, Json value);
  // Removes the entry of `key`; answers whether there was one.
  bool erase(std::string_view key);
  // Appends to an Array; returns the stored value.
  Json& push_back(Json value);

  // Appends the JSON text to `out`: pretty (one blank of indentation per level, `depth` being the
  // level of this value) or compact (no blanks or line feeds outside texts).
  void dump(std::string& out, bool pretty, std::size_t depth = 0) const;
  [[nodiscard]] std::string to_string_fmt(bool pretty) const;
  // The text of to_string_fmt handed to `take` in pieces, each but the last of at least
  // `piece_bytes`: a text of hundreds of megabytes is then never copied to grow.
  void write_pieces(bool pretty, std::size_t piece_bytes,
                    const std::function<void(std::string)>& take) const;
  // write_pieces that frees each container as soon as it is written, while it is still in the
  // cache, instead of in a walk of its own after; the value is null afterwards.
  void write_pieces_and_free(bool pretty, std::size_t piece_bytes,
                             const std::function<void(std::string)>& take);
  // The variant name and payload: Str("a\u{301}"), Array([Int(1), Null]),
  // Object({"k": Bool(true)}).
  [[nodiscard]] std::string debug() const;

 private:
  friend class JsonAccess;
  // The internal fault of `as_object` on a value of another kind.
  [[noreturn]] void not_an_object() const;
  // `dump`, handing `out` to `take` whenever it holds `piece_bytes` or more (when `take` is set),
  // and freeing what it has written when `free_written` is set (then the value must not be const).
  void write(std::string& out, bool pretty, std::size_t depth, std::size_t piece_bytes,
             const std::function<void(std::string)>* take, bool free_written = false) const;

  std::variant<std::monostate, bool, std::int64_t, JsonText, std::unique_ptr<Array>,
               std::unique_ptr<Object, JsonObjectDeleter>>
      value_;
};

// The storage of an object's entries: a vector whose first two entries live inside it. Most
// objects of a syntax tree hold one or two entries, and a program holds millions of them: each
// then costs one allocation instead of two. Moving it moves inline entries to new addresses.
class JsonEntries {
 public:
  using value_type = std::pair<JsonKey, Json>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  JsonEntries() noexcept = default;
  JsonEntries(const JsonEntries& other);
  JsonEntries(JsonEntries&& other) noexcept;
  JsonEntries& operator=(const JsonEntries& other);
  JsonEntries& operator=(JsonEntries&& other) noexcept;
  ~JsonEntries();

  [[nodiscard]] iterator begin() noexcept { return data_; }
  [[nodiscard]] iterator end() noexcept { return data_ + size_; }
  [[nodiscard]] const_iterator begin() const noexcept { return data_; }
  [[nodiscard]] const_iterator end() const noexcept { return data_ + size_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] value_type& operator[](std::size_t at) noexcept { return data_[at]; }
  [[nodiscard]] const value_type& operator[](std::size_t at) const noexcept { return data_[at]; }
  [[nodiscard]] value_type& back() noexcept { return data_[size_ - 1]; }
  [[nodiscard]] const value_type& back() const noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t count) {
    if (count > capacity_) grow_to(count);
  }
  void clear() noexcept;
  template <class... Arguments>
  value_type& emplace_back(Arguments&&... arguments) {
    if (size_ == capacity_) grow_to(std::size_t{capacity_} * 2);
    value_type* entry =
        ::new (static_cast<void*>(data_ + size_)) value_type(std::forward<Arguments>(arguments)...);
    ++size_;
    return *entry;
  }
  // A new entry before `at`, made first: an argument may point into this storage.
  template <class... Arguments>
  iterator emplace(const_iterator at, Arguments&&... arguments) {
    const std::size_t index = static_cast<std::size_t>(at - data_);
    value_type entry(std::forward<Arguments>(arguments)...);
    emplace_back(std::move(entry));
    std::rotate(data_ + index, data_ + size_ - 1, data_ + size_);
    return data_ + index;
  }
  iterator erase(const_iterator at) noexcept;
  void pop_back() noexcept;

 private:
  static constexpr std::uint32_t kInline = 2;
  [[nodiscard]] bool is_inline() const noexcept { return data_ == inline_entries(); }
  [[nodiscard]] value_type* inline_entries() noexcept {
    return std::launder(reinterpret_cast<value_type*>(inline_));
  }
  [[nodiscard]] const value_type* inline_entries() const noexcept {
    return std::launder(reinterpret_cast<const value_type*>(inline_));
  }
  void grow_to(std::size_t count);
  // Moves `other`'s entries in; this storage must be empty and inline.
  void take(JsonEntries& other) noexcept;

  value_type* data_ = inline_entries();
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  alignas(value_type) unsigned char inline_[kInline * sizeof(value_type)];
};

// The entries of an object: a vector sorted by the bytes of the keys, with the interface of the
// ordered map it stands for. Inserting may move the entries: a reference to one of them holds only
// until the object changes (or moves).
class JsonObject {
 public:
  using value_type = std::pair<JsonKey, Json>;
  using Entries = JsonEntries;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  JsonObject() noexcept = default;
  // Of equal keys, the first is kept (as a map's list constructor does).
  JsonObject(std::initializer_list<value_type> entries);

  [[nodiscard]] iterator begin() noexcept { return entries_.begin(); }
  [[nodiscard]] iterator end() noexcept { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
  [[nodiscard]] reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  [[nodiscard]] reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  [[nodiscard]] const_reverse_iterator rbegin() const noexcept {
    return const_reverse_iterator(end());
  }
  [[nodiscard]] const_reverse_iterator rend() const noexcept {
    return const_reverse_iterator(begin());
  }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t count) { entries_.reserve(count); }
  void clear() noexcept { entries_.clear(); }

  [[nodiscard]] iterator find(std::string_view key) { return begin() + position(key); }
  [[nodiscard]] const_iterator find(std::string_view key) const { return begin() + position(key); }
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != end(); }
  [[nodiscard]] std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // A new entry unless `key` is present (then nothing changes); answers the entry and whether it
  // is new.
  std::pair<iterator, bool> emplace(std::string_view key, Json value);
  std::pair<iterator, bool> try_emplace(std::string_view key, Json value) {
    return emplace(key, std::move(value));
  }
  // The hint is not needed: entries in key order go to the end at once anyway.
  iterator emplace_hint(const_iterator, std::string_view key, Json value) {
    return emplace(key, std::move(value)).first;
  }
  std::pair<iterator, bool> insert_or_assign(std::string_view key, Json value);
  iterator erase(const_iterator entry) { return entries_.erase(entry); }
  std::size_t erase(std::string_view key);

  // Removes the last entry; never allocates (the tree's destructor relies on it).
  void pop_back() noexcept { entries_.pop_back(); }
  [[nodiscard]] value_type& back() noexcept { return entries_.back(); }

 private:
  friend class JsonAccess;
  [[nodiscard]] std::size_t lower_bound(std::string_view key) const noexcept;
  // The index of `key`, or size() when absent.
  [[nodiscard]] std::size_t position(std::string_view key) const noexcept;

  Entries entries_;
};

inline Json Json::empty_object() { return Json(Object{}); }

// Defined here, where JsonObject is complete: the compiler's readers look keys up all the time.
inline const JsonObject& Json::as_object() const {
  if (!is_object()) [[unlikely]]
    not_an_object();
  return **std::get_if<std::unique_ptr<Object, JsonObjectDeleter>>(&value_);
}

inline const Json* Json::find(std::string_view key) const {
  const Object& entries = as_object();
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : &found->second;
}

// Display form: the pretty JSON text at depth 0, exactly what to_string_fmt(true) gives.
std::ostream& operator<<(std::ostream& out, const Json& value);
[[nodiscard]] inline std::string to_string(const Json& value) { return value.to_string_fmt(true); }

// The bytes of `text` as the writer writes a Str (JSON-escaped, between double quotes), and that
// text written at `out`, answering the byte after it.
[[nodiscard]] std::size_t json_string_size(std::string_view text) noexcept;
char* write_json_string(std::string_view text, char* out) noexcept;

// The writer's rank of an object key: entries go by ascending rank, then by key bytes.
[[nodiscard]] int key_priority(std::string_view key) noexcept;

}  // namespace quorvel::parser
