// One cell over the selection (even_cells.hpp): the selection built again with every region's
// cells of the run's minimum element length, kept where its sheets meet on more of their rims.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/even_cells.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core::region_road {

namespace {

// A cage open along the selection's outline and no more than this share of it besides (and this
// length, cm, for the chords of curved edges) has sheets that meet all round.
constexpr double OUTLINE_SLACK_SHARE = 0.02;
constexpr double OUTLINE_SLACK_CM = 0.01;
// The build with even cells is kept where its cage is open beyond the outline along no more than
// this share of the first build's length beyond it.
constexpr double EVEN_CELLS_KEPT_SHARE = 0.9;
// Even cells estimated at fewer quads than this share of the first build's are not built.
constexpr double EVEN_CELLS_LEAST_SHARE = 0.25;

// The faces' area (cm2), each face's own as the host gives it; an empty handle adds none.
double faces_area(const Faces& faces) {
  double out = 0.0;
  for (const auto& face : faces)
    if (face) out += std::max(0.0, face->area());
  return out;
}

// The length beyond the outline along which a cage is open: where its sheets fail to meet.
double open_beyond_outline(const OpenCage& cage, double outline) { return std::max(0.0, cage.length - outline); }

}  // namespace

double outline_length(const Faces& faces) {
  double out = 0.0;
  for (const EdgeUse& use : _edge_use_census(faces))
    if (use.count == 1 && use.edge) out += std::max(0.0, use.edge->length());
  return out;
}

namespace {

// The first build's cage as the build with even cells is held against it, and the cell (cm) that
// build takes; no value where no such build is worth making: the run has no minimum element
// length or holds every cell to it already, the selection is one region, only some parts of a
// region split at a neck are kept (its outline runs through the region), the sheets meet all
// round, even cells would make fewer than EVEN_CELLS_LEAST_SHARE of the first build's quads (its
// cells are finer nearly everywhere, held so by its faces' curvature, and even cells change few of
// them), or more quads than the first build's share or the run's limit allow. A region split at a
// neck whose parts are all kept is built again with the answers its boxes were given
// (NeckAnswersHeld).
struct EvenCellsStart {
  double cell = 0.0;
  double outline = 0.0;
  OpenCage cage;
  double open = 0.0;  // beyond the outline
};
std::optional<EvenCellsStart> even_cells_start(const BuildRunState& s, const Selection& sel) {
  EvenCellsStart out;
  out.cell = s.run ? s.run->MIN_MESH_PITCH_CM : 0.0;
  // One region's faces meet by its own build's rules, not as sheets of regions side by side.
  if (out.cell <= 0.0 || s.builder.quads.empty() || sel.regions.size() < 2) return std::nullopt;
  if (s.partial_region_selection) return std::nullopt;
  if (s.run->MAX_ELEMENT_LEN_CM > 0.0 && s.run->MAX_ELEMENT_LEN_CM <= out.cell) return std::nullopt;
  out.outline = outline_length(s.req.faces);
  out.cage = open_cage(s.builder);
  out.open = open_beyond_outline(out.cage, out.outline);
  if (out.open <= OUTLINE_SLACK_SHARE * out.outline + OUTLINE_SLACK_CM) return std::nullopt;
  const double estimated = faces_area(s.req.faces) / (out.cell * out.cell);
  const double first_quads = static_cast<double>(s.builder.quads.size());
  if (estimated < EVEN_CELLS_LEAST_SHARE * first_quads) return std::nullopt;
  double ceiling =
      std::min(EVEN_CELLS_QUAD_GROWTH * first_quads, EVEN_CELLS_QUAD_CEILING);
  if (s.generation_quad_limit > 0) ceiling = std::min(ceiling, static_cast<double>(s.generation_quad_limit));
  if (estimated > ceiling) {
    _log(fmt::format("VANTRO even cells: the sheets leave {:.4g}mm open besides the outline; cells of {:.4g}mm over "
                     "the selection would make about {:.0f} quads (at most {:.0f}): not built",
                     out.open * 10.0, out.cell * 10.0, estimated, ceiling));
    return std::nullopt;
  }
  _log(fmt::format("VANTRO even cells: the sheets leave {:.4g}mm open besides the outline, dividing the edges they "
                   "share each their own way; built again with cells of {:.4g}mm at most over the selection (about "
                   "{:.0f} quads)",
                   out.open * 10.0, out.cell * 10.0, estimated));
  return out;
}

// While it lives, the neck boxes a build comes to take the answers the run gave them for the
// same region, whose cut a build with other cells moves a little, and none is asked anew.
class NeckAnswersHeld {
 public:
  NeckAnswersHeld() : was_(state().NECK_ANSWERS_HELD) { state().NECK_ANSWERS_HELD = true; }
  ~NeckAnswersHeld() { state().NECK_ANSWERS_HELD = was_; }
  NeckAnswersHeld(const NeckAnswersHeld&) = delete;
  NeckAnswersHeld& operator=(const NeckAnswersHeld&) = delete;

 private:
  bool was_;
};

}  // namespace

void rebuild_with_even_cells(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds) {
  if (builds < 1) return;
  const std::optional<EvenCellsStart> from = even_cells_start(s, sel);
  if (!from) return;
  const double cell = from->cell, outline = from->outline, open = from->open;
  const OpenCage& first_cage = from->cage;
  Attempt first = Attempt::holding(std::move(s));
  s = start;
  const std::optional<double> kept_cells = sel.cells_at_most;
  sel.cells_at_most = kept_cells ? std::min(*kept_cells, cell) : cell;
  RimCells unused;
  // The build with even cells given up: the selection's cells and the first build as they were.
  const auto first_stays = [&] {
    sel.cells_at_most = kept_cells;
    std::move(first).take_back(s);
  };
  try {
    const NeckAnswersHeld held;
    build_selection_again_for_walled_holes(s, start, sel, RoadInput(sel.calls, sel.denser), unused);
  } catch (const NeckAnswerNotHeld& e) {
    _log(fmt::format("VANTRO even cells: the build with even cells would ask of a neck anew ({}); the first build "
                     "stays",
                     e.what()));
    first_stays();
    return;
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO even cells: the build with even cells fails; the first build stays:\n" +
         traceback_text(std::current_exception()));
    first_stays();
    return;
  }
  const OpenCage even_cage = open_cage(s.builder);
  const double open_after = open_beyond_outline(even_cage, outline);
  const Against before = against(first.state());
  const bool whole_and_clear = kept(s, before, Clear::output_where_clear) && clear(s, before, Clear::cage_where_clear);
  const bool meets_more = even_cage.pieces <= first_cage.pieces && even_cage.edges < first_cage.edges &&
                          open_after <= EVEN_CELLS_KEPT_SHARE * open;
  if (!whole_and_clear || !meets_more) {
    _log(fmt::format("VANTRO even cells: the build with even cells is {}whole and clear, in {} pieces (the first in "
                     "{}) with {} open edges (the first {}), {:.4g}mm of them besides the outline; the first build "
                     "stays",
                     whole_and_clear ? "" : "not ", even_cage.pieces, first_cage.pieces, even_cage.edges,
                     first_cage.edges, open_after * 10.0));
    first_stays();
    return;
  }
  std::move(first).keep();
  report_line(s, fmt::format("VANTRO even cells: built with cells of {:.4g}mm at most over the selection, its sheets "
                             "open besides the outline along {:.4g}mm instead of {:.4g}mm",
                             cell * 10.0, open_after * 10.0, open * 10.0));
}

}  // namespace zr_vx_core::region_road
