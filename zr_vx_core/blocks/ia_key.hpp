// Keys of the interval problem: a text (the key of a whole BRep edge, a block label) or a
// tuple of texts and integers (a segment cut out of an edge, a synthetic key). Equality and
// hashing run over the whole value; the solver orders and reports keys by their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zr_vx_core {

using IAKeyAtom = std::variant<std::string, std::int64_t>;

class IAKey {
 public:
  using Tuple = std::vector<IAKeyAtom>;

  IAKey() : v_(std::string()) {}
  IAKey(std::string text) : v_(std::move(text)) {}  // NOLINT: implicit on purpose
  IAKey(const char* text) : v_(std::string(text)) {}  // NOLINT
  static IAKey tuple(Tuple items) {
    IAKey k;
    k.v_ = std::move(items);
    return k;
  }

  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  const std::string& text() const { return std::get<std::string>(v_); }
  const Tuple& items() const { return std::get<Tuple>(v_); }

  // A text is its own text; a tuple is "(" + literal forms joined by ", " + ")", with the
  // trailing comma of a one-element tuple.
  std::string text_form() const;
  // A text in single quotes ('abc'); a tuple as its text form.
  std::string literal_form() const;

  bool operator==(const IAKey& o) const { return v_ == o.v_; }
  bool operator!=(const IAKey& o) const { return !(v_ == o.v_); }
  std::size_t hash() const;

 private:
  std::variant<std::string, Tuple> v_;
};

// The quoted literal of a text: single quotes, with backslashes and quotes escaped.
std::string ia_quote(const std::string& s);

}  // namespace zr_vx_core

template <>
struct std::hash<zr_vx_core::IAKey> {
  std::size_t operator()(const zr_vx_core::IAKey& k) const noexcept { return k.hash(); }
};
