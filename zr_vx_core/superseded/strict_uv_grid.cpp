/*
 * Turns one face into a grid of 3D points in two stages: a lattice of (u, v) pairs is settled
 * first, then each pair is evaluated. The lattice comes from scanning the sampled, unwrapped outer
 * loop, or from the bounding-box fallback when that fails and a flag permits it. Both sources fill
 * the same lattice and info fields, so the evaluation and the closing orientation test run the
 * same way for either.
 */
#include "zr_vx_core/superseded/strict_uv_grid.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/superseded/scan_grid.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/trim_eval.hpp"

namespace zr_vx_core {

StrictUvGridResult _build_strict_uv_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                         double v_div, double samples_per_coedge, double tol_cm,
                                         bool allow_mesh_bbox, bool allow_full_param_fallback) {
  // Checked ahead of the try block, so a missing face cannot turn into a scan failure that a
  // fallback flag would absorb.
  if (!face) throw platform::HostError("no face");
  const auto face_eval = face->evaluator();
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face);
  const long long nu = _int_trunc(u_div), nv = _int_trunc(v_div);
  const double tol = std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR);

  StrictUvGridResult out;
  UvGrid lattice;
  std::optional<std::string> scan_error;
  try {
    const OuterBoundarySamples samples =
        _sample_outer_boundary(face, static_cast<double>(std::max(4LL, _int_trunc(samples_per_coedge))), tol);
    const std::vector<Vec2> uvs = _unwrap_uvs(samples.uvs, face_eval);
    // Thrown inside the try block, so too few samples count as a failed scan; with both flags off
    // the caller sees "Boundary scan failed: outer loop samples < 4".
    if (uvs.size() < 4) throw std::runtime_error("outer loop samples < 4");
    ScanCandidate scan = _choose_boundary_scan_grid(uvs, static_cast<double>(nu), static_cast<double>(nv));
    lattice = std::move(scan.grid_uv);
    const auto& b = scan.info.bbox;
    out.info.bbox = std::array<double, 4>{b[0], b[1], b[2], b[3]};
    out.info.scan_invalid = scan.info.invalid;
    out.info.scan_orientation = scan.info.orientation;
    out.info.bbox_source = "outer-loop boundary scan / " + scan.info.orientation +
                           " / samples=" + std::to_string(uvs.size()) +
                           " / invalidScan=" + std::to_string(scan.info.invalid);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // An interrupt has to leave here, or the handlers below would record it as a scan error and
    // the build could carry on with the fallback.
    throw;
  } catch (const std::exception& e) {
    scan_error = e.what();
  } catch (...) {
    scan_error = "unknown error";
  }
  if (scan_error) {
    const std::string text = "Boundary scan failed: " + *scan_error;
    _log(text);
    if (!allow_mesh_bbox && !allow_full_param_fallback) throw std::runtime_error(text);
    // This call is outside the try block, so an exception from the fallback itself reaches the
    // caller unchanged.
    auto [grid_uv, rec] = _fallback_bbox_uv_grid(face, static_cast<double>(nu), static_cast<double>(nv),
                                                  static_cast<double>(_int_trunc(samples_per_coedge)), tol,
                                                  allow_mesh_bbox, allow_full_param_fallback);
    lattice = std::move(grid_uv);
    // The fallback record writes its box as (umin, vmin, umax, vmax).
    out.info.bbox = std::array<double, 4>{rec.bbox[0], rec.bbox[2], rec.bbox[1], rec.bbox[3]};
    out.info.scan_invalid = rec.invalid;
    out.info.scan_orientation = rec.orientation;
    out.info.bbox_source = rec.orientation + " / " + rec.source;
  }

  const Vec3 fallback = _face_fallback_point(face);
  out.info.eval_label = choice.label;
  // Quads lie between points: 4 by 3 divisions expect 12 quads from a lattice of 5 by 4 pairs.
  out.info.expected_quads = nu * nv;
  out.grid.reserve(lattice.size());
  for (const auto& row : lattice) {
    std::vector<Vec3> pts;
    pts.reserve(row.size());
    for (const Vec2& uv : row) {
      // Each pair ends in exactly one of two counters, so underlying + eval_fail equals the number
      // of lattice pairs.
      const SurfacePointEval s = _eval_surface_point(choice.evaluator, uv, fallback);
      if (s.ok) {
        ++out.info.underlying;
        pts.push_back(s.point);
        continue;
      }
      const FacePointEval f = _eval_face_point(face_eval, uv, fallback);
      if (f.ok) {
        ++out.info.underlying;
      } else {
        ++out.info.eval_fail;
        ++out.info.fallback;
      }
      // A point is stored even when both evaluators fail, which keeps each row as long as its
      // lattice row and the columns aligned.
      pts.push_back(f.point);
    }
    out.grid.push_back(std::move(pts));
  }
  // This needs the finished points, so it comes last. The caller has to apply the flag when it
  // emits quads.
  out.reverse = _needs_reverse(face_eval, out.grid, _grid_center_uv(lattice));
  return out;
}

}  // namespace zr_vx_core
