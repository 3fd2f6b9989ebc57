/*
 * Picks test points inside a face's holes and tells which way a grid cell is turned, giving no
 * answer where the geometry is unclear.
 */
#include "tests/superseded/superseded_util.hpp"

#include "zr_vx_core/host/outer_loop.hpp"

namespace superseded_test {

std::vector<Vec2> hole_points(const Ptr<platform::BRepFace>& face) {
  std::vector<Vec2> out;
  auto loops = face->loops();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    auto loop = loops->item(l);
    if (loop->isOuter()) continue;
    Vec2 sum{0.0, 0.0};
    std::size_t n = 0;
    for (const auto& ce : zr_vx_core::_ordered_coedges(loop)) {
      for (const Vec2& uv : zr_vx_core::_sample_coedge_uv(ce, face->evaluator(), 16).uvs) {
        sum[0] += uv[0];
        sum[1] += uv[1];
        ++n;
      }
    }
    // A loop without samples would divide zero by zero below.
    if (n == 0) continue;
    const Vec2 c{sum[0] / n, sum[1] / n};
    // The mean of a crescent-shaped loop can land outside its hole, so the result may hold fewer
    // points than the face has inner loops.
    if (!on_face(face, c)) out.push_back(c);
  }
  return out;
}

std::optional<bool> cell_faces_against(const std::vector<std::vector<Vec3>>& grid, std::size_t j,
                                       std::size_t i, const Vec3& normal) {
  // Reads row j + 1 and column i + 1, so the cell must not start on the last of either.
  const Vec3 du = sub3(grid[j][i + 1], grid[j][i]);
  const Vec3 dv = sub3(grid[j + 1][i], grid[j][i]);
  const Vec3 c = cross3(du, dv);
  const double scale = std::sqrt(dot3(c, c)) * std::sqrt(dot3(normal, normal));
  const double d = dot3(c, normal);
  // Dividing d by scale gives the cosine of the angle, so the limit holds at any cell size; the
  // negated test also catches NaN.
  if (!(scale > 0.0) || std::fabs(d) < 1e-6 * scale) return std::nullopt;
  return d < 0.0;
}

}  // namespace superseded_test
