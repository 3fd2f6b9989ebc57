/*
 * Gathers the vertices and quads of a cage, writes them out as OBJ text, reads such a file back to
 * count its face lines, and splits a cage into its connected parts. Vertex ids count from 1, as
 * OBJ faces do, so they go into the face lines unchanged, while each lookup in the vertex list
 * subtracts 1. Welding happens only in add_vertex, through the key map; the other ways of adding a
 * vertex leave that map alone. The read-back works from the file alone and shares no state with
 * the builder.
 */
#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"


#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/safe_name.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/files.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

void require_finite(const CagePoint& p) {
  if (!_finite_pt3(p)) {
    throw std::invalid_argument("quad-cage builder refused a vertex with a non-finite coordinate");
  }
}

// Nearest integer, an exact half going to the even neighbour; a value beyond the 64-bit
// range throws std::overflow_error.
std::int64_t weld_component(double scaled) {
  return static_cast<std::int64_t>(zr_vantro_engine::py_round_int(scaled));
}

}  // namespace

QuadObjBuilder::QuadObjBuilder(double weld_tol_cm) {
  // 0.0 stands unless the value is greater; a NaN compares false and keeps 0.0.
  _tol = (weld_tol_cm > 0.0) ? weld_tol_cm : 0.0;
}

std::optional<WeldKey> QuadObjBuilder::_key(const CagePoint& p) const {
  // The test also keeps the divisions below from dividing by zero. Without a key, add_vertex makes
  // a new vertex on each call.
  if (!(_tol > 0.0)) return std::nullopt;
  // With a tolerance of 0.01, the coordinates 0.006 and 0.014 both give 1 and can weld, while
  // 0.014 and 0.016 give 1 and 2 and stay apart though they are closer. Cells decide, not
  // distance.
  return WeldKey{weld_component(p[0] / _tol), weld_component(p[1] / _tol),
                 weld_component(p[2] / _tol)};
}

std::int64_t QuadObjBuilder::add_vertex(const CagePoint& p) {
  require_finite(p);
  // The key is computed before anything is stored, so an overflow thrown here leaves the builder
  // unchanged.
  const std::optional<WeldKey> key = _key(p);
  if (key) {
    auto it = _map.find(*key);
    // The first point of a cell keeps its coordinates; later ones only receive its id.
    if (it != _map.end()) return it->second;
  }
  vertices.push_back(p);
  const auto id = static_cast<std::int64_t>(vertices.size());
  if (key) _map.emplace(*key, id);
  return id;
}

std::int64_t QuadObjBuilder::append_vertex(const CagePoint& p) {
  require_finite(p);
  vertices.push_back(p);
  return static_cast<std::int64_t>(vertices.size());
}

void QuadObjBuilder::append_quad(const std::string& group, const QuadIds& ids) {
  const auto n = static_cast<std::int64_t>(vertices.size());
  for (std::int64_t id : ids) {
    // Only the range is tested here. A quad that repeats an id is accepted, and
    // _verify_obj_quad_only would count it as other.
    if (id < 1 || id > n) {
      throw std::out_of_range("quad id " + std::to_string(id) + " outside 1.." + std::to_string(n));
    }
  }
  quads.emplace_back(group, ids);
}

std::int64_t QuadObjBuilder::add_grid(const std::string& group,
                                      const std::vector<std::vector<CagePoint>>& grid,
                                      bool reverse) {
  // The row count is tested first, so grid[0] is read only when it exists.
  if (grid.size() < 2 || grid[0].size() < 2) return 0;
  const std::size_t rows = grid.size();
  const std::size_t cols = grid[0].size();

  // Refuse a bad point before anything is stored (only the points that will be read).
  for (std::size_t j = 0; j < rows; ++j) {
    // A short row is read only to its own end here; the loop that stores the vertices reports it.
    // A weld key overflow is not detected in this pass and can still throw after some vertices
    // have been stored.
    const std::size_t n = std::min(cols, grid[j].size());
    for (std::size_t i = 0; i < n; ++i) require_finite(grid[j][i]);
  }

  std::vector<std::vector<std::int64_t>> id(rows, std::vector<std::int64_t>(cols, 0));
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < cols; ++i) {
      if (i >= grid[j].size()) {
        throw std::out_of_range("grid row " + std::to_string(j) + " holds " +
                                std::to_string(grid[j].size()) + " points, fewer than " +
                                std::to_string(cols));
      }
      id[j][i] = add_vertex(grid[j][i]);
    }
  }

  std::int64_t added = 0;
  // Each cell is named by its lowest row and column, so 3 rows of 4 points give 2 x 3 = 6 quads.
  for (std::size_t j = 0; j + 1 < rows; ++j) {
    for (std::size_t i = 0; i + 1 < cols; ++i) {
      // Corner (row, column) pairs in winding order.
      std::array<std::pair<std::size_t, std::size_t>, 4> corners;
      if (!reverse) {
        corners = {{{j, i}, {j, i + 1}, {j + 1, i + 1}, {j + 1, i}}};
      } else {
        // Starts at the same corner but swaps the second and fourth, which turns the winding round
        // and so flips the side the quad faces.
        corners = {{{j, i}, {j + 1, i}, {j + 1, i + 1}, {j, i + 1}}};
      }
      QuadIds ids{};
      for (std::size_t k = 0; k < 4; ++k) ids[k] = id[corners[k].first][corners[k].second];
      // All six pairs are compared, so a cell whose diagonal corners welded together is caught as
      // well as one with a collapsed side.
      const bool distinct = ids[0] != ids[1] && ids[0] != ids[2] && ids[0] != ids[3] &&
                            ids[1] != ids[2] && ids[1] != ids[3] && ids[2] != ids[3];
      if (!distinct) {
        // Welding collapsed the cell: it gets four vertices of its own, outside welding.
        for (std::size_t k = 0; k < 4; ++k) {
          // Going through add_vertex would return the same welded ids again. As these ids belong
          // to this quad alone, _split_builder_components_v1796 makes the cell a part of its own
          // unless another quad is later given one of them.
          vertices.push_back(grid[corners[k].first][corners[k].second]);
          ids[k] = static_cast<std::int64_t>(vertices.size());
        }
      }
      quads.emplace_back(group, ids);
      ++added;
    }
  }
  return added;
}

std::string obj_number(double value) {
  return zr_vantro_engine::py_format_g(value, 12);
}

std::string safe_group(const std::string& label) { return _keep_name_chars(label, "ZR_Part"); }

void QuadObjBuilder::write_obj(const std::string& path, const std::string& unit) const {
  write_obj_file(path, unit, false);
}

void QuadObjBuilder::create_obj(const std::string& path, const std::string& unit) const {
  write_obj_file(path, unit, true);
}

void QuadObjBuilder::write_obj_file(const std::string& path, const std::string& unit, bool create_new) const {
  // The match is exact: "MM" or an empty unit selects centimetres.
  const bool mm = unit == "mm";
  const double scale = mm ? 10.0 : 1.0;
  const char* label = mm ? "millimeters" : "centimeters";

  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and then there is no folder to create.
  if (!parent.empty() && !std::filesystem::is_directory(parent)) {
    std::filesystem::create_directories(parent);
  }

  OutputFile out(path, create_new ? OutputFile::Mode::CreateNew : OutputFile::Mode::Replace);

  // Lines are gathered in a buffer and written in large blocks.
  std::string buf;
  buf.reserve(1 << 20);
  auto flush = [&] {
    out.write(buf);
    buf.clear();
  };
  auto put_int = [&](std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so 24 always suffice. to_chars
    // adds no terminating zero, hence the append by end pointer.
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf.append(tmp, r.ptr);
  };

  buf += "# Generated by ZR Vantro ";
  buf += BUILD_TAG;
  buf += " / Geometry ";
  buf += _engine_version_short();
  buf += " (neck-confirm / connected-sheet engine)\n";
  buf += "# Units: ";
  buf += label;
  buf += '\n';

  for (const CagePoint& v : vertices) {
    buf += "v ";
    buf += obj_number(v[0] * scale);
    buf += ' ';
    buf += obj_number(v[1] * scale);
    buf += ' ';
    buf += obj_number(v[2] * scale);
    buf += '\n';
    // Tested after a whole line, so the buffer may pass 1 MiB by one line and a block never ends
    // inside a line.
    if (buf.size() > (1u << 20)) flush();
  }

  auto face_line = [&](const QuadIds& ids) {
    buf += "f ";
    for (std::size_t k = 0; k < 4; ++k) {
      if (k) buf += ' ';
      put_int(ids[k]);
    }
    buf += '\n';
    if (buf.size() > (1u << 20)) flush();
  };

  if (!preserve_groups) {
    buf += "o ZR_Vantro_QuadMesh\n";
    buf += "g ZR_Vantro_QuadMesh\n";
    for (const GroupedQuad& q : quads) face_line(q.second);
  } else {
    // The map has no useful order, so this list keeps the names as they first appear. Labels that
    // become the same name share one group: "a b" and "a_b" are both written as "a_b". Regrouping
    // moves face lines but not vertices, so the ids stay right.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::size_t>> members;
    for (std::size_t k = 0; k < quads.size(); ++k) {
      std::string name = safe_group(quads[k].first);
      auto it = members.find(name);
      if (it == members.end()) {
        // The name is copied here before the next statement moves it into the map.
        order.push_back(name);
        it = members.emplace(std::move(name), std::vector<std::size_t>{}).first;
      }
      it->second.push_back(k);
    }
    for (const std::string& name : order) {
      buf += "o " + name + "\n";
      buf += "g " + name + "\n";
      for (std::size_t k : members[name]) face_line(quads[k].second);
    }
  }
  // Writes what remains below the block limit; it has to come before the close.
  flush();
  out.close();
}

namespace {

bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = _utf8_decode_one(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
         (c >= '\x1c' && c <= '\x1f');
}

// The tokens are views into the caller's text and are valid only as long as that text is.
std::vector<std::string_view> split_ws(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// The vertex index of one corner token ("7", "7/3", "7//2"), or no value when it is not
// an integer. Negative indices count back from the vertices read so far.
std::optional<std::int64_t> corner_vertex(std::string_view token, std::int64_t vertices_so_far) {
  const std::string_view head = token.substr(0, token.find('/'));
  if (head.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* first = head.data();
  const char* last = head.data() + head.size();
  // from_chars does not accept a leading plus sign, so it is skipped by hand.
  if (*first == '+') ++first;
  auto res = std::from_chars(first, last, value);
  // The whole head must be consumed, so "7.5" or "7x" is no index.
  if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
  // With 8 vertices read, -1 gives 8 and -8 gives 1; -9 gives 0, which the final range check turns
  // down.
  if (value < 0) return vertices_so_far + value + 1;
  return value;
}

}  // namespace

ObjFaceCounts _verify_obj_quad_only(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::system_error(errno ? errno : ENOENT, std::generic_category(),
                            "cannot open OBJ file: " + path);
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::system_error(EIO, std::generic_category(), "cannot read OBJ file: " + path);
  }
  if (!valid_utf8(text)) throw std::runtime_error("OBJ file is not valid UTF-8: " + path);

  ObjFaceCounts counts;
  std::int64_t vertex_count = 0;
  // Four-corner faces whose indices parsed, checked against the vertex count at the end.
  std::vector<QuadIds> candidates;

  std::size_t pos = 0;
  const std::size_t n = text.size();
  // The second condition lets an empty file through once; the break at the end of the loop stops
  // it.
  while (pos < n || pos == 0) {
    std::size_t end = pos;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line(text.data() + pos, end - pos);
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') {
      pos = end + 2;
    } else {
      pos = end + 1;
    }

    // The blank after the letter keeps "vn" and "vt" lines out of the vertex count.
    if (line.size() >= 2 && line[0] == 'v' && (line[1] == ' ' || line[1] == '\t')) {
      ++vertex_count;
    } else if (line.size() >= 2 && line[0] == 'f' && line[1] == ' ') {
      ++counts.faces;
      const auto tokens = split_ws(line);
      // The line starts with "f", so there is at least one token and the subtraction cannot wrap.
      const std::size_t corners = tokens.size() - 1;
      if (corners == 3) {
        ++counts.tri;
      } else if (corners == 4) {
        QuadIds ids{};
        bool parsed = true;
        for (std::size_t k = 0; k < 4 && parsed; ++k) {
          // A relative index must be resolved now, while the count still stands at this line. The
          // range check waits, so a face may name vertices that come later in the file.
          auto v = corner_vertex(tokens[k + 1], vertex_count);
          if (!v) parsed = false; else ids[k] = *v;
        }
        if (parsed) candidates.push_back(ids); else ++counts.other;
      } else {
        ++counts.other;
      }
    }
    if (end >= n) break;
  }

  for (const QuadIds& ids : candidates) {
    bool ok = true;
    for (std::size_t k = 0; k < 4 && ok; ++k) {
      if (ids[k] < 1 || ids[k] > vertex_count) ok = false;
      for (std::size_t m = 0; m < k && ok; ++m) {
        if (ids[m] == ids[k]) ok = false;
      }
    }
    if (ok) ++counts.quad; else ++counts.other;
  }
  return counts;
}

std::vector<QuadObjBuilder> _split_builder_components_v1796(const QuadObjBuilder& source) {
  const auto n = static_cast<std::int64_t>(source.vertices.size());
  for (const GroupedQuad& q : source.quads) {
    for (std::int64_t id : q.second) {
      if (id < 1 || id > n) {
        throw std::out_of_range("cage quad names vertex " + std::to_string(id) + " of " +
                                std::to_string(n));
      }
    }
  }

  zr_vantro_engine::UnionFind<std::int64_t> pieces;
  for (const GroupedQuad& q : source.quads) {
    for (std::int64_t id : q.second) pieces.add(id);
    // Joining the first corner to the other three links all four. Quads 1 2 3 4 and 4 5 6 7 fall
    // into one piece through the single shared id 4; equal coordinates under different ids join
    // nothing.
    for (std::size_t k = 1; k < 4; ++k) pieces.unite(q.second[0], q.second[k]);
  }

  std::vector<std::int64_t> order;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> buckets;
  for (std::size_t k = 0; k < source.quads.size(); ++k) {
    // Representatives are read only after all unions are done, because a later union could change
    // them and split a bucket.
    const std::int64_t key = pieces.find(source.quads[k].second[0]);
    auto [it, fresh] = buckets.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(k);
  }

  std::vector<QuadObjBuilder> parts;
  parts.reserve(order.size());
  for (std::int64_t key : order) {
    QuadObjBuilder part(0.0);
    part.preserve_groups = false;
    std::unordered_map<std::int64_t, std::int64_t> renumber;
    for (std::size_t k : buckets[key]) {
      const GroupedQuad& q = source.quads[k];
      QuadIds ids{};
      for (std::size_t c = 0; c < 4; ++c) {
        // The table is new for each part. Quads 12 5 9 20 and 9 20 31 32 become 1 2 3 4 and 3 4 5
        // 6. Vertices that no quad uses are not copied to any part.
        auto it = renumber.find(q.second[c]);
        if (it == renumber.end()) {
          part.vertices.push_back(source.vertices[static_cast<std::size_t>(q.second[c] - 1)]);
          it = renumber.emplace(q.second[c], static_cast<std::int64_t>(part.vertices.size())).first;
        }
        ids[c] = it->second;
      }
      part.quads.emplace_back(q.first, ids);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace zr_vx_core
