#pragma once
// The faces a `zrvantro convert --faces LIST` names. LIST is "all" or comma-separated items "F",
// "F-G", "B:F" or "B:F-G" (body B, default 0), numbered as `zrvantro faces` lists them. An item
// is checked against the model before its range is expanded, and a face named twice is selected
// once, so the selection never holds more faces than the model.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrvantro {

// A face chosen by body and face number.
struct FaceRef {
  std::size_t body = 0;
  std::size_t face = 0;
};

// One item of a list: faces `first` to `last` of body `body`, as written (`text`).
struct FaceItem {
  std::size_t body = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::string text;
};

// The items of a list other than "all", in order, nothing expanded. Throws std::invalid_argument
// with a one-line reason for an item that is not F, F-G, B:F or B:F-G in decimal digits, a
// number beyond 32 bits or a range that runs backwards.
std::vector<FaceItem> parse_face_items(const std::string& list);

// A selected face of a body that the reading of the model refused.
class RefusedBodySelected : public std::runtime_error {
 public:
  explicit RefusedBodySelected(std::size_t body) : std::runtime_error("refused body selected"), body_(body) {}
  std::size_t body() const { return body_; }

 private:
  std::size_t body_;
};

// What a list selects: each face once, in the order the list first names it, and how many of
// the faces it names were named before.
struct FaceSelection {
  std::vector<FaceRef> faces;
  std::size_t repeats = 0;
};

// The faces `items` select from a model whose listed bodies have `face_counts` faces each (no
// value: a body refused when the model was read). Each item is checked, in order, before its
// faces are taken: std::invalid_argument for a body that does not exist or for the first face of
// an item beyond its body's faces, RefusedBodySelected for a refused body.
FaceSelection select_faces(const std::vector<FaceItem>& items, const std::vector<std::optional<std::size_t>>& face_counts);

// Every face of every body that opened, in order.
FaceSelection select_all_faces(const std::vector<std::optional<std::size_t>>& face_counts);

}  // namespace zrvantro
