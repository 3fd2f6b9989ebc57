/*
 * Lays one structured quad grid over a loop cut at four corners. The loop becomes four sides, with
 * the last two reversed so that facing sides run the same way and equal indices face each other.
 * Mean side lengths choose the division counts unless a usable forced grid replaces them. Each
 * facing pair then shares one averaged list of fractions, the placed side nodes bound a 2-D
 * interior grid, and its inner points are lifted to 3-D. Vertices go into the mesh before the
 * quads, which refer to them through an index table.
 */
#include "zr_vantro_engine/tensor_layout.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/item_slice.hpp"
#include "zr_vantro_engine/patch_grid.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/side_fractions.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

double side_len(const ItemLoop& items) {
  std::vector<Vec3> pts;
  pts.reserve(items.size());
  for (const auto& it : items) pts.push_back(it->p3);
  return polyline_length3(pts);
}

// Averages entry by entry up to the shorter list, so 0.4 and 0.5 give 0.45. Two profiles that both
// run from 0 to 1 keep those ends.
std::vector<double> mean_profile(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  const std::size_t n = std::min(a.size(), b.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(0.5 * (a[i] + b[i]));
  return out;
}

std::vector<Vec2> points2(const ItemLoop& items) {
  std::vector<Vec2> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(it->p2);
  return out;
}

}  // namespace

GridSize _tensor_grid_size(double LU, double LV, long long k,
                           const std::optional<long long>& max_quads) {
  if (k == 0) throw ZeroDivisionError("tensor layout: division count k is 0");
  if (k < 0)
    throw std::invalid_argument("tensor layout: division count k must be positive (" +
                                std::to_string(k) + ")");
  // A square patch gets about 2k divisions each way. With LU = 10, LV = 6 and k = 4 the spacing is
  // 16 / 16 = 1, giving a 10 x 6 grid.
  const double spacing_ref = std::max(SPACING_FLOOR, (LU + LV) / (4.0 * static_cast<double>(k)));
  long long cu = std::max(2LL, py_round_int(LU / spacing_ref));
  long long cv = std::max(2LL, py_round_int(LV / spacing_ref));
  // Scaling both counts by one root roughly keeps their ratio: 10 x 6 under a limit of 30 is
  // scaled by 0.707 to 7 x 4. The floor of 2 outranks the limit, so a limit of 3 still yields 2 x
  // 2.
  if (max_quads && cu * cv > *max_quads) {
    if (*max_quads < 0)
      throw std::invalid_argument("tensor layout: max_quads must not be negative (" +
                                  std::to_string(*max_quads) + ")");
    const double sc = std::sqrt(static_cast<double>(*max_quads) / static_cast<double>(cu * cv));
    const long long cu0 = cu, cv0 = cv;
    cu = std::max(2LL, py_int(static_cast<double>(cu0) * sc));
    cv = std::max(2LL, py_int(static_cast<double>(cv0) * sc));
  }
  return {cu, cv};
}

std::optional<GridSize> _read_forced_grid(const std::optional<std::vector<double>>& forced_grid) {
  if (!forced_grid || forced_grid->size() < 2) return std::nullopt;
  const double a = (*forced_grid)[0], b = (*forced_grid)[1];
  // An entry that is not a finite number has no integer value: the grid is computed instead.
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  // Truncation comes before the range test: 1.9 is accepted as 1, while 0.9 becomes 0 and rejects
  // the whole pair.
  const long long fu = py_int(a), fv = py_int(b);
  if (fu >= 1 && fv >= 1) return GridSize{fu, fv};
  return std::nullopt;
}

GridSize build_tensor_layout(QuadMesh& mesh, const ItemLoop& loop,
                             const std::vector<long long>& corner_idxs, long long k,
                             const SurfaceProjectFn& project, const To3dFn& to3d,
                             const std::string& region_tag, const To2dFn& /*to2d*/,
                             const ProgressFn& progress, bool lift_project,
                             const std::optional<long long>& max_quads,
                             const std::optional<std::vector<double>>& forced_grid) {
  if (corner_idxs.size() != 4) throw std::invalid_argument("tensor layout requires exactly 4 corners");
  ItemLoop raws[4];
  // The modulo closes the ring: side 3 runs from corner 3 back to corner 0.
  for (std::size_t s = 0; s < 4; ++s) raws[s] = _slice_items(loop, corner_idxs[s], corner_idxs[(s + 1) % 4]);
  const ItemLoop& bottom = raws[0];
  const ItemLoop& right = raws[1];
  const ItemLoop top_rev(raws[2].rbegin(), raws[2].rend());
  const ItemLoop left_rev(raws[3].rbegin(), raws[3].rend());

  const double LU = 0.5 * (side_len(bottom) + side_len(raws[2]));
  const double LV = 0.5 * (side_len(right) + side_len(raws[3]));
  const std::optional<GridSize> forced = _read_forced_grid(forced_grid);
  const GridSize grid = forced ? *forced : _tensor_grid_size(LU, LV, k, max_quads);
  const long long cu = grid.first, cv = grid.second;

  if (progress)
    progress("subregion_start", {{"region_tag", region_tag},
                                 {"patches", 1LL},
                                 {"k", k},
                                 {"boundary_points", static_cast<long long>(loop.size())},
                                 {"tensor", grid}});

  // cu quads in a row need cu + 1 nodes. The reversed top is measured here, so that entry i of
  // both lists refers to facing nodes before they are averaged.
  const std::vector<double> fr_u =
      mean_profile(_side_arc_fractions(bottom, cu + 1), _side_arc_fractions(top_rev, cu + 1));
  const std::vector<double> fr_v =
      mean_profile(_side_arc_fractions(right, cv + 1), _side_arc_fractions(left_rev, cv + 1));
  const ItemLoop bottom_items = _place_side_at_fractions(bottom, fr_u, project);
  const ItemLoop right_items = _place_side_at_fractions(right, fr_v, project);
  const ItemLoop top_items = _place_side_at_fractions(top_rev, fr_u, project);
  const ItemLoop left_items = _place_side_at_fractions(left_rev, fr_v, project);
  const Grid2 grid2 = _interior_grid2_v1798(points2(bottom_items), points2(right_items),
                                            points2(top_items), points2(left_items), true);

  // Only interior nodes pass through this; side nodes already have their 3-D positions.
  auto lift = [&](const Vec2& p2) {
    const Vec3 p3 = to3d(p2);
    return lift_project ? project(p3) : p3;
  };
  const std::size_t nu = static_cast<std::size_t>(cu), nv = static_cast<std::size_t>(cv);
  // Indexed [row][column], with row 0 on the bottom side and column 0 on the left. The two side
  // loops and the interior loop together replace every -1 before the quads read the table.
  std::vector<std::vector<int>> vidx(nv + 1, std::vector<int>(nu + 1, -1));
  for (std::size_t i = 0; i <= nu; ++i) {
    vidx[0][i] = mesh.add_item(bottom_items.at(i));
    vidx[nv][i] = mesh.add_item(top_items.at(i));
  }
  // Corners are added again here, and the index returned now replaces the one stored by the loop
  // above.
  for (std::size_t j = 0; j <= nv; ++j) {
    vidx[j][nu] = mesh.add_item(right_items.at(j));
    vidx[j][0] = mesh.add_item(left_items.at(j));
  }
  // With cv = 1 there are no interior rows, and the quads join the bottom nodes straight to the
  // top ones.
  for (long long j = 1; j <= cv - 1; ++j) {
    if (progress && (j == 1 || j == cv - 1 || j % 6 == 0))
      progress("patch_row", {{"region_tag", region_tag},
                             {"patch", 1LL},
                             {"patches", 1LL},
                             {"row", j},
                             {"rows", std::max(0LL, cv - 1)},
                             {"k", k}});
    const std::size_t ju = static_cast<std::size_t>(j);
    for (std::size_t i = 1; i < nu; ++i) vidx[ju][i] = mesh.add_point(lift(grid2.at(ju).at(i)), false);
  }
  // Each quad goes round in the loop's own direction: along the bottom, up the right, back along
  // the top.
  for (std::size_t j = 0; j < nv; ++j)
    for (std::size_t i = 0; i < nu; ++i)
      mesh.add_quad(vidx[j][i], vidx[j][i + 1], vidx[j + 1][i + 1], vidx[j + 1][i]);

  // The vertex and quad counts are totals of the whole mesh, including whatever it held before
  // this call.
  if (progress)
    progress("subregion_complete", {{"region_tag", region_tag},
                                    {"patches", 1LL},
                                    {"k", k},
                                    {"vertices", static_cast<long long>(mesh.verts.size())},
                                    {"quads", static_cast<long long>(mesh.quads.size())}});
  return grid;
}

}  // namespace zr_vantro_engine
