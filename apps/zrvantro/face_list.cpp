/*
 * Turns the text of a face list into the faces of a model in two steps. parse_face_items needs
 * only the text and throws on bad syntax; select_faces then holds its items against the face
 * counts and expands the ranges. Because bounds are checked before expansion, a huge range costs
 * nothing but an error. select_all_faces skips the parsing and builds the same result from the
 * counts alone.
 */
#include "apps/zrvantro/face_list.hpp"

#include <fmt/format.h>

namespace zrvantro {

namespace {

// The largest body or face number a list may name.
constexpr std::size_t kMaxIndex = 2147483647;

std::size_t parse_index(const std::string& s, const std::string& item) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("bad face item '" + item + "': expected F, F-G, B:F or B:F-G");
  // Counts digits without leading zeros, so "007" counts as 1 and "000" as 1. More than 10 stops
  // the test below before std::stoull, which would otherwise throw its own std::out_of_range on a
  // very long number.
  const std::size_t digits = s.find_first_not_of('0') == std::string::npos ? 1 : s.size() - s.find_first_not_of('0');
  if (digits > 10 || std::stoull(s) > kMaxIndex)
    throw std::invalid_argument(
        fmt::format("bad face item '{}': the number {} is out of range (0 to {})", item, s, kMaxIndex));
  return static_cast<std::size_t>(std::stoull(s));
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  const auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::vector<FaceItem> parse_face_items(const std::string& list) {
  std::vector<FaceItem> out;
  std::size_t start = 0;
  // `<=` lets a trailing comma through to the empty-item error: for "1," the second pass starts at
  // 2, the list's size, where substr still gives "". An empty list fails the same way.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) throw std::invalid_argument("empty item in the face list '" + list + "'");
    FaceItem it;
    it.text = item;
    std::string faces = item;
    // Only the first colon and the first dash split an item. A further one stays in a part and
    // parse_index rejects it, as in "1:2:3" or "1-2-3".
    if (const auto colon = item.find(':'); colon != std::string::npos) {
      it.body = parse_index(item.substr(0, colon), item);
      faces = item.substr(colon + 1);
    }
    if (const auto dash = faces.find('-'); dash != std::string::npos) {
      it.first = parse_index(faces.substr(0, dash), item);
      it.last = parse_index(faces.substr(dash + 1), item);
      if (it.last < it.first) throw std::invalid_argument("bad face range '" + item + "'");
    } else {
      it.first = it.last = parse_index(faces, item);
    }
    out.push_back(std::move(it));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

FaceSelection select_faces(const std::vector<FaceItem>& items, const std::vector<std::optional<std::size_t>>& face_counts) {
  FaceSelection out;
  std::vector<std::vector<bool>> taken(face_counts.size());
  for (const FaceItem& it : items) {
    if (it.body >= face_counts.size())
      throw std::invalid_argument(
          fmt::format("body {} does not exist (the model has {} bodies)", it.body, face_counts.size()));
    const std::optional<std::size_t>& count = face_counts[it.body];
    if (!count) throw RefusedBodySelected(it.body);
    // Testing `last` covers the range, since the parser ensures first <= last. With 6 faces, 4-9
    // is reported as face 6 and 8-9 as face 8.
    if (it.last >= *count)
      throw std::invalid_argument(fmt::format("face {} of body {} does not exist (the body has {} faces)",
                                              std::max(it.first, *count), it.body, *count));
    auto& seen = taken[it.body];
    if (seen.empty()) seen.assign(*count, false);
    for (std::size_t f = it.first; f <= it.last; ++f) {
      // For "0-2,1-3" faces 1 and 2 are met again: four faces come out and `repeats` is 2.
      if (seen[f]) {
        ++out.repeats;
        continue;
      }
      seen[f] = true;
      out.faces.push_back({it.body, f});
    }
  }
  return out;
}

FaceSelection select_all_faces(const std::vector<std::optional<std::size_t>>& face_counts) {
  FaceSelection out;
  // Refused bodies are passed over without an error, but `b` still counts them, so the numbers
  // agree with select_faces.
  for (std::size_t b = 0; b < face_counts.size(); ++b)
    if (face_counts[b])
      for (std::size_t f = 0; f < *face_counts[b]; ++f) out.faces.push_back({b, f});
  return out;
}

}  // namespace zrvantro
