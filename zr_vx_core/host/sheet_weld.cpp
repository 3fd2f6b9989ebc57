#include "zr_vx_core/host/sheet_weld.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

namespace {

constexpr const char* kRegionPrefix = "Region_";
// Two pieces are joined only where the quads across their seam turn by less than this: a seam
// along a tangent edge turns by half a cell's bend at most, while two pieces meeting at a sharp
// edge (faces a grouping took for one region where their edges could not be measured) stay apart.
constexpr double SEAM_TURN_LIMIT_DEG = 60.0;
constexpr const char* kPartMark = "_Part_";

bool all_digits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

using Cell = std::array<std::int64_t, 3>;

struct CellHash {
  std::size_t operator()(const Cell& c) const {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::int64_t v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

// The vertices of one sheet by the cell of the tolerance grid they lie in.
class PointIndex {
 public:
  explicit PointIndex(double tol) : tol_(tol) {}

  void add(const CagePoint& p, std::int64_t id) { cells_[cell(p)].push_back(id); }

  // The one vertex of the index within the tolerance of `p` (and of `raw_p` in the raw twin, when
  // there is one); no value when none or several lie there.
  std::optional<std::int64_t> only_near(const CagePoint& p, const std::vector<CagePoint>& points,
                                        const CagePoint* raw_p, const std::vector<CagePoint>* raw_points) const {
    const Cell c = cell(p);
    std::optional<std::int64_t> found;
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = cells_.find(Cell{c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells_.end()) continue;
          for (const std::int64_t id : it->second) {
            const auto at = static_cast<std::size_t>(id - 1);
            if (!near(points[at], p) || (raw_p && !near((*raw_points)[at], *raw_p))) continue;
            if (found && *found != id) return std::nullopt;
            found = id;
          }
        }
    return found;
  }

 private:
  Cell cell(const CagePoint& p) const {
    return Cell{static_cast<std::int64_t>(std::floor(p[0] / tol_)), static_cast<std::int64_t>(std::floor(p[1] / tol_)),
                static_cast<std::int64_t>(std::floor(p[2] / tol_))};
  }
  bool near(const CagePoint& a, const CagePoint& b) const {
    return std::fabs(a[0] - b[0]) <= tol_ && std::fabs(a[1] - b[1]) <= tol_ && std::fabs(a[2] - b[2]) <= tol_;
  }

  double tol_;
  std::unordered_map<Cell, std::vector<std::int64_t>, CellHash> cells_;
};

using Edge = std::pair<std::int64_t, std::int64_t>;

// The box of a piece's vertices, corners included.
struct PieceBox {
  CagePoint lo, hi;
};
// Pieces whose boxes lie farther apart than this many tolerances meet on no vertex: twice the
// tolerance bounds it (see RegionJoin::near_any), the rest is kept against rounding.
constexpr double kApartTols = 3.0;

// One piece: quads joined through shared vertex ids, of one region.
struct Piece {
  std::vector<std::size_t> quads;
  std::set<std::string> items;
  std::set<std::int64_t> vertices;
};

// A sheet being joined from pieces: its vertices by place, its edges walked in their direction,
// and how many quads use each edge.
struct Sheet {
  explicit Sheet(double tol) : index(tol) {}
  PointIndex index;
  std::set<std::string> items;
  std::set<Edge> walked;
  std::map<Edge, int> uses;
  std::map<Edge, std::size_t> quad_on;  // a quad using each edge
};

Edge undirected(const Edge& e) { return {std::min(e.first, e.second), std::max(e.first, e.second)}; }

bool raw_mirrors(const QuadObjBuilder& cage, const QuadObjBuilder& raw) {
  if (raw.vertices.size() != cage.vertices.size() || raw.quads.size() != cage.quads.size()) return false;
  for (std::size_t q = 0; q < cage.quads.size(); ++q)
    if (raw.quads[q].second != cage.quads[q].second) return false;
  return true;
}

// The box of a piece's vertices; none where one of them is not finite (such a piece is looked
// at vertex by vertex wherever it lies).
std::optional<PieceBox> piece_box(const Piece& p, const std::vector<CagePoint>& vertices) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  PieceBox box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  for (const std::int64_t v : p.vertices) {
    const CagePoint& c = vertices[static_cast<std::size_t>(v - 1)];
    for (std::size_t k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) return std::nullopt;
      box.lo[k] = std::min(box.lo[k], c[k]);
      box.hi[k] = std::max(box.hi[k], c[k]);
    }
  }
  return box;
}

// Joins the pieces of one region, in the order they were built: each sheet starts from the first
// piece not yet joined and takes every later piece that meets it and keeps it a sheet, until
// none does.
class RegionJoin {
 public:
  RegionJoin(QuadObjBuilder& cage, QuadObjBuilder* raw, double tol) : cage_(cage), raw_(raw), tol_(tol) {}

  // Returns the items of each sheet, one text per sheet.
  std::vector<std::string> join(std::vector<Piece>& pieces, SheetsJoined& out) {
    std::vector<std::string> sheets;
    std::vector<bool> joined(pieces.size(), false), refused(pieces.size(), false);
    // Each piece's box as built, before a join gives its quads the ids of another piece.
    std::vector<std::optional<PieceBox>> boxes;
    boxes.reserve(pieces.size());
    for (const Piece& p : pieces) boxes.push_back(piece_box(p, cage_.vertices));
    for (std::size_t first = 0; first < pieces.size(); ++first) {
      if (joined[first]) continue;
      joined[first] = true;
      ++out.sheets;
      if (pieces[first].items.count(std::string())) {
        sheets.push_back("(several regions)");
        continue;
      }
      Sheet sheet(tol_);
      add_to(sheet, pieces[first]);
      // The sheet's pieces in the order it took them, and for each piece the count of them it
      // was last found not to meet.
      std::vector<std::size_t> taken{first};
      std::vector<std::size_t> met_none_of(pieces.size(), 0);
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t p = first + 1; p < pieces.size(); ++p) {
          if (joined[p] || pieces[p].items.count(std::string()) || !disjoint(sheet.items, pieces[p].items)) continue;
          if (!near_any(boxes, p, taken, met_none_of[p])) continue;
          const std::map<std::int64_t, std::int64_t> to = meeting(sheet, pieces[p]);
          if (to.empty()) {
            met_none_of[p] = taken.size();
            continue;
          }
          if (!keeps_a_sheet(sheet, pieces[p], to)) {
            refused[p] = true;
            continue;
          }
          take(pieces[p], to);
          add_to(sheet, pieces[p]);
          taken.push_back(p);
          out.vertices_merged += to.size();
          joined[p] = grew = true;
        }
      }
      std::string items;
      for (const std::string& item : sheet.items) items += (items.empty() ? "" : "+") + item;
      sheets.push_back(std::move(items));
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) out.kept_apart += refused[p] && !joined[p] ? 1 : 0;
    return sheets;
  }

 private:
  // Whether piece `p` may meet the sheet for what it took since the first `from` of `taken`. A
  // vertex of a piece meets the sheet within the tolerance of one of its vertices, and a seam
  // runs along an edge of the sheet's quads, whose ends lie within the tolerance of the vertices
  // of the piece that brought it: a piece whose box lies farther than twice the tolerance from
  // the boxes of those pieces meets the sheet no more than it did before they came. On a body
  // of hundreds of faces, each region's sheet is looked for among all of its pieces after each
  // one it takes, and most of them lie far from the pieces it took.
  bool near_any(const std::vector<std::optional<PieceBox>>& boxes, std::size_t p, const std::vector<std::size_t>& taken,
                std::size_t from) const {
    if (!boxes[p]) return true;
    const double gap = kApartTols * tol_;
    for (std::size_t k = from; k < taken.size(); ++k) {
      const std::optional<PieceBox>& q = boxes[taken[k]];
      if (!q) return true;
      bool apart = false;
      for (std::size_t a = 0; a < 3 && !apart; ++a)
        apart = boxes[p]->lo[a] > q->hi[a] + gap || q->lo[a] > boxes[p]->hi[a] + gap;
      if (!apart) return true;
    }
    return false;
  }

  static bool disjoint(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& x : b)
      if (a.count(x)) return false;
    return true;
  }

  void add_to(Sheet& sheet, const Piece& p) const {
    for (const std::size_t q : p.quads) {
      const QuadIds& ids = cage_.quads[q].second;
      for (int k = 0; k < 4; ++k) {
        const Edge e{ids[k], ids[(k + 1) % 4]};
        sheet.walked.insert(e);
        ++sheet.uses[undirected(e)];
        sheet.quad_on.emplace(undirected(e), q);
      }
    }
    for (const std::int64_t v : p.vertices) sheet.index.add(cage_.vertices[static_cast<std::size_t>(v - 1)], v);
    sheet.items.insert(p.items.begin(), p.items.end());
  }

  // The ids the piece's vertices take in the sheet; empty when none of them meets it.
  std::map<std::int64_t, std::int64_t> meeting(const Sheet& sheet, const Piece& p) const {
    std::map<std::int64_t, std::int64_t> out;
    for (const std::int64_t v : p.vertices) {
      const auto at = static_cast<std::size_t>(v - 1);
      const std::optional<std::int64_t> u = sheet.index.only_near(
          cage_.vertices[at], cage_.vertices, raw_ ? &raw_->vertices[at] : nullptr, raw_ ? &raw_->vertices : nullptr);
      if (u) out.emplace(v, *u);
    }
    // Only the vertices of the edges the piece would share with the sheet are taken: a piece that
    // touches the sheet at a corner alone is not joined there, or the two would meet at one
    // vertex, not along a seam.
    std::set<std::int64_t> on_seam;
    for (const std::size_t q : p.quads) {
      const QuadIds& ids = cage_.quads[q].second;
      for (int k = 0; k < 4; ++k) {
        const auto a = out.find(ids[k]), b = out.find(ids[(k + 1) % 4]);
        if (a == out.end() || b == out.end() || !sheet.uses.count(undirected(Edge{a->second, b->second}))) continue;
        on_seam.insert(ids[k]);
        on_seam.insert(ids[(k + 1) % 4]);
      }
    }
    for (auto it = out.begin(); it != out.end();) it = on_seam.count(it->first) ? std::next(it) : out.erase(it);
    return out;
  }

  static QuadIds mapped(QuadIds ids, const std::map<std::int64_t, std::int64_t>& to) {
    for (std::int64_t& id : ids)
      if (const auto it = to.find(id); it != to.end()) id = it->second;
    return ids;
  }

  // Whether the piece, its vertices taking those ids, keeps the sheet a sheet.
  bool keeps_a_sheet(const Sheet& sheet, const Piece& p, const std::map<std::int64_t, std::int64_t>& to) const {
    std::set<Edge> walked;
    std::map<Edge, int> uses;
    for (const std::size_t q : p.quads) {
      const QuadIds ids = mapped(cage_.quads[q].second, to);
      std::array<std::int64_t, 4> sorted = ids;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
      for (int k = 0; k < 4; ++k) {
        const Edge e{ids[k], ids[(k + 1) % 4]};
        if (sheet.walked.count(e) || !walked.insert(e).second) return false;
        ++uses[undirected(e)];
      }
    }
    for (const auto& [e, n] : uses) {
      const auto it = sheet.uses.find(e);
      if (n + (it == sheet.uses.end() ? 0 : it->second) > 2) return false;
    }
    return seam_is_smooth(sheet, p, to);
  }

  // The normal of quad `ids` in the cage: the cross product of its diagonals, unit length; no
  // value for a quad with none.
  std::optional<Vec3> normal_of(const QuadIds& ids) const {
    const auto at = [&](int k) { return cage_.vertices[static_cast<std::size_t>(ids[k] - 1)]; };
    return _normalize(_cross(_sub(at(2), at(0)), _sub(at(3), at(1))), std::optional<Vec3>());
  }

  // Whether, along every edge the piece would share with the sheet, its quad and the sheet's turn
  // by less than SEAM_TURN_LIMIT_DEG.
  bool seam_is_smooth(const Sheet& sheet, const Piece& p, const std::map<std::int64_t, std::int64_t>& to) const {
    const double limit = std::cos(SEAM_TURN_LIMIT_DEG * std::numbers::pi / 180.0);
    for (const std::size_t q : p.quads) {
      const QuadIds ids = mapped(cage_.quads[q].second, to);
      for (int k = 0; k < 4; ++k) {
        const auto it = sheet.quad_on.find(undirected(Edge{ids[k], ids[(k + 1) % 4]}));
        if (it == sheet.quad_on.end()) continue;
        const auto mine = normal_of(ids), theirs = normal_of(cage_.quads[it->second].second);
        if (!mine || !theirs) return false;
        if (_dot(*mine, *theirs) < limit) return false;
      }
    }
    return true;
  }

  // The piece's quads take the sheet's ids, in the cage and its twin alike.
  void take(Piece& p, const std::map<std::int64_t, std::int64_t>& to) {
    for (const std::size_t q : p.quads) {
      cage_.quads[q].second = mapped(cage_.quads[q].second, to);
      if (raw_) raw_->quads[q].second = cage_.quads[q].second;
    }
    std::set<std::int64_t> kept;
    for (const std::int64_t v : p.vertices)
      if (!to.count(v)) kept.insert(v);
    p.vertices = std::move(kept);
  }

 QuadObjBuilder& cage_;
  QuadObjBuilder* raw_;
  double tol_;
};

// The pieces of each region of the cage, in the order of their first quads.
std::map<std::string, std::vector<Piece>> pieces_by_region(const QuadObjBuilder& cage,
                                                           const std::vector<std::string>& region_of_face) {
  zr_vantro_engine::IndexUnionFind sets(cage.vertices.size());
  for (const auto& [group, ids] : cage.quads)
    for (int k = 1; k < 4; ++k) sets.unite(static_cast<std::size_t>(ids[0] - 1), static_cast<std::size_t>(ids[k] - 1));
  std::map<std::string, std::vector<Piece>> out;
  std::map<std::size_t, std::pair<std::string, std::size_t>> piece_of_root;
  std::set<std::size_t> mixed;  // roots whose quads belong to several regions (a cage welded as built)
  for (std::size_t q = 0; q < cage.quads.size(); ++q) {
    const auto& [group, ids] = cage.quads[q];
    std::string region = _region_of_group(group);
    if (region.empty())
      if (const std::optional<std::size_t> f = _face_of_group(group); f && *f < region_of_face.size())
        region = region_of_face[*f];
    const std::size_t root = sets.find(static_cast<std::size_t>(ids[0] - 1));
    auto it = piece_of_root.find(root);
    if (it == piece_of_root.end()) {
      auto& list = out[region];
      it = piece_of_root.emplace(root, std::make_pair(region, list.size())).first;
      list.emplace_back();
    } else if (it->second.first != region) {
      mixed.insert(root);
    }
    Piece& piece = out[it->second.first][it->second.second];
    piece.quads.push_back(q);
    piece.items.insert(_item_of_group(group));
    piece.vertices.insert(ids.begin(), ids.end());
  }
  // A piece of no region, or of several, is joined to nothing.
  out.erase(std::string());
  for (const std::size_t root : mixed) {
    const auto& [region, at] = piece_of_root.at(root);
    if (auto r = out.find(region); r != out.end()) r->second[at].items.insert(std::string());
  }
  return out;
}

// Drops the vertices no quad uses and renumbers the rest in order, in both cages.
void drop_unused_vertices(QuadObjBuilder& cage, QuadObjBuilder* raw) {
  std::vector<std::int64_t> renumbered(cage.vertices.size(), 0);
  for (const auto& [group, ids] : cage.quads)
    for (const std::int64_t id : ids) renumbered[static_cast<std::size_t>(id - 1)] = 1;
  std::int64_t next = 0;
  std::vector<CagePoint> kept, raw_kept;
  for (std::size_t v = 0; v < renumbered.size(); ++v) {
    if (!renumbered[v]) continue;
    renumbered[v] = ++next;
    kept.push_back(cage.vertices[v]);
    if (raw) raw_kept.push_back(raw->vertices[v]);
  }
  const auto renumber = [&](QuadObjBuilder& b, std::vector<CagePoint>&& points) {
    b.vertices = std::move(points);
    for (auto& [group, ids] : b.quads)
      for (std::int64_t& id : ids) id = renumbered[static_cast<std::size_t>(id - 1)];
    for (auto it = b._map.begin(); it != b._map.end();) {
      const std::int64_t id = it->second >= 1 && static_cast<std::size_t>(it->second) <= renumbered.size()
                                  ? renumbered[static_cast<std::size_t>(it->second - 1)]
                                  : 0;
      if (id == 0) {
        it = b._map.erase(it);
      } else {
        it->second = id;
        ++it;
      }
    }
  };
  renumber(cage, std::move(kept));
  if (raw) renumber(*raw, std::move(raw_kept));
}

}  // namespace

std::string _region_of_group(const std::string& group) {
  const std::string prefix = kRegionPrefix;
  if (group.rfind(prefix, 0) != 0) return {};
  std::size_t end = prefix.size();
  while (end < group.size() && group[end] >= '0' && group[end] <= '9') ++end;
  if (end == prefix.size() || (end < group.size() && group[end] != '_')) return {};
  return group.substr(0, end);
}

std::optional<std::size_t> _face_of_group(const std::string& group) {
  const std::string head = "Face_";
  if (group.rfind(head, 0) != 0) return std::nullopt;
  std::size_t end = head.size(), number = 0;
  for (; end < group.size() && group[end] >= '0' && group[end] <= '9'; ++end)
    number = number * 10 + static_cast<std::size_t>(group[end] - '0');
  if (end == head.size() || number == 0 || (end < group.size() && group[end] != '_')) return std::nullopt;
  return number - 1;
}

std::string _item_of_group(const std::string& group) {
  const std::size_t at = group.rfind(kPartMark);
  if (at == std::string::npos || !all_digits(group, at + std::string(kPartMark).size(), group.size())) return group;
  return group.substr(0, at);
}


SheetsJoined _join_region_sheets(QuadObjBuilder& cage, QuadObjBuilder* raw, double tol,
                                 const std::vector<std::string>& region_of_face) {
  SheetsJoined out;
  QuadObjBuilder* twin = raw && !(raw->quads.empty() && raw->vertices.empty()) ? raw : nullptr;
  if (twin && !raw_mirrors(cage, *twin)) {
    out.raw_aligned = false;
    return out;
  }
  std::map<std::string, std::vector<Piece>> regions = pieces_by_region(cage, region_of_face);
  RegionJoin join(cage, twin, tol);
  for (auto& [region, pieces] : regions) {
    ++out.regions;
    out.pieces += pieces.size();
    std::vector<std::string> sheets = join.join(pieces, out);
    if (sheets.size() > 1) out.apart.emplace_back(region, std::move(sheets));
  }
  if (out.vertices_merged > 0) drop_unused_vertices(cage, twin);
  return out;
}

}  // namespace zr_vx_core
