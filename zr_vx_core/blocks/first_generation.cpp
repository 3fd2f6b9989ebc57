/*
 * Turns the outer loops of selected faces into keyed polylines, builds blocks from the faces with
 * four corners, and solves how many divisions each edge gets. The walk over a face fills an edge
 * cache that the analysis shares between faces, so one edge met from two faces carries one key and
 * one polyline. Use counts per key then separate outline edges from shared ones, which drives the
 * target cell size, the loop count and the log. The analysis also writes the target cell into the
 * global state. The pitch rule is independent of this: it measures source edges directly and
 * divides the shortest one.
 */
#include "zr_vx_core/blocks/first_generation.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using platform::Ptr;
namespace py = zr_vantro_engine;

Polyline3 _edge_polyline_v1734(const Ptr<platform::BRepEdge>& edge, double tol_cm) {
  try {
    if (!edge) return {};
    auto ev = edge->evaluator();
    double t0 = 0.0, t1 = 0.0;
    if (!ev || !ev->getParameterExtents(t0, t1)) return {};
    // The comparison also sends a NaN tolerance to the floor, because NaN > x is false.
    const double t = tol_cm > EDGE_TOLERANCE_FLOOR ? tol_cm : EDGE_TOLERANCE_FLOOR;
    std::vector<Ptr<platform::Point3D>> strokes;
    if (!ev->getStrokes(t0, t1, t, strokes) || strokes.empty()) return {};
    Polyline3 out;
    for (const auto& p : strokes) out.push_back(_p3(p));
    return out;
  } catch (...) {
    // Stands before the fallback so that an interrupt can leave the function instead of being
    // reported as an empty polyline.
    rethrow_interrupt();
    return {};
  }
}

std::string _edge_key_v1734(const Ptr<platform::BRepEdge>& edge, std::int64_t index) {
  try {
    if (edge) {
      std::string tok = edge->entityToken();
      if (!tok.empty()) return tok;
    }
  } catch (...) {
    rethrow_interrupt();
  }
  // Reached when the token is empty as well as when reading it raised, so both cases share the
  // same second choice.
  try {
    if (edge) return "tid:" + std::to_string(edge->tempId());
  } catch (...) {
    rethrow_interrupt();
  }
  // The caller's counter grows with each coedge, so an edge that ends up here gets a new key at
  // every visit: it is not found in the cache again and counts as used once per visit.
  return "idx:" + std::to_string(index);
}

std::vector<OuterLoopEdge> _face_outer_edges_v1734(const Ptr<platform::BRepFace>& face, double tol_cm,
                                                   EdgePolylineCache& edge_cache, std::int64_t& counter) {
  Ptr<platform::BRepLoop> loop;
  try {
    if (!face) return {};
    auto loops = face->loops();
    if (!loops) return {};
    for (auto l : *loops) {
      bool outer = false;
      // A loop whose flag can't be read counts as not outer, and the search goes on with the next
      // loop.
      try {
        outer = l && l->isOuter();
      } catch (...) {
        rethrow_interrupt();
      }
      if (outer) {
        loop = l;
        break;
      }
    }
    // With no loop flagged as outer, the first one stands in for it; a face without loops gives an
    // empty result.
    if (!loop && loops->count() != 0) loop = loops->item(0);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
  if (!loop) return {};
  std::vector<OuterLoopEdge> out;
  try {
    auto coedges = loop->coEdges();
    if (!coedges) return {};
    for (auto co : *coedges) {
      // Throwing leads to the handler below, which drops the edges gathered so far. A loop with a
      // silent gap would make edges look adjacent that are not, and the corner test relies on
      // adjacency.
      if (!co) throw platform::HostError("missing coedge");
      auto edge = co->edge();
      if (!edge) throw platform::HostError("coedge without edge");
      counter += 1;
      const std::string key = _edge_key_v1734(edge, counter);
      const Polyline3* pts = edge_cache.find(key);
      // An empty polyline is stored as well, so an edge that gave no strokes is not asked for them
      // again under the same key.
      if (!pts) pts = &edge_cache.set(key, _edge_polyline_v1734(edge, tol_cm));
      // An edge without a usable polyline is left out but does not fail the loop, unlike a missing
      // coedge or edge.
      if (pts->size() < 2) continue;
      // The reversal works on a copy because the cached polyline serves the neighbouring face too,
      // which may run along the edge in the other direction.
      Polyline3 copy = *pts;
      bool opposed = false;
      try {
        opposed = co->isOpposedToEdge();
      } catch (...) {
        rethrow_interrupt();
      }
      if (opposed) std::reverse(copy.begin(), copy.end());
      out.push_back({key, std::move(copy)});
    }
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
  return out;
}

double _source_edge_length_v1768(const Ptr<platform::BRepEdge>& edge) {
  if (!edge) return 0.0;
  Ptr<platform::CurveEvaluator3D> ev;
  double t0 = 0.0, t1 = 0.0;
  bool extents = false;
  try {
    ev = edge->evaluator();
    extents = ev && ev->getParameterExtents(t0, t1);
  } catch (...) {
    rethrow_interrupt();
    extents = false;
  }
  // Arc length and strokes both need the parameter range, so without it only the edge's own length
  // remains to be tried.
  if (extents) {
    try {
      double len = 0.0;
      // A length that is too small, or NaN, does not end the search; control falls through to the
      // next way of measuring.
      if (ev->getLengthAtParameter(t0, t1, len) && len > ZERO_LENGTH) return len;
    } catch (...) {
      rethrow_interrupt();
    }
    try {
      std::vector<Ptr<platform::Point3D>> strokes;
      if (ev->getStrokes(t0, t1, EDGE_LENGTH_STROKE_TOL, strokes) && !strokes.empty()) {
        Polyline3 pts;
        for (const auto& p : strokes) pts.push_back(_p3(p));
        const double len = _polyline_length3(pts);
        if (len > ZERO_LENGTH) return len;
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  try {
    const double len = edge->length();
    if (len > ZERO_LENGTH) return len;
  } catch (...) {
    rethrow_interrupt();
  }
  return 0.0;
}

RetiredPitchResult _retired_automatic_form_pitch_v1768(const std::vector<Ptr<platform::BRepFace>>& faces,
                                                       std::optional<double> divisor) {
  std::int64_t div = 10;
  // The fraction is cut before clamping: 3.9 gives 3, 1.0 gives 2 and 250 gives 100. NaN and
  // infinity keep the default of 10.
  if (divisor && std::isfinite(*divisor)) div = static_cast<std::int64_t>(std::trunc(*divisor));
  div = std::max<std::int64_t>(2, std::min<std::int64_t>(100, div));
  std::set<std::string> seen;
  std::vector<std::pair<double, std::string>> records;
  for (const auto& face : faces) {
    if (!face) continue;
    Ptr<platform::BRepEdges> edges;
    try {
      edges = face->edges();
    } catch (...) {
      rethrow_interrupt();
      continue;
    }
    for (const auto& edge : _iter_api_collection(edges)) {
      if (!edge) continue;
      std::string token = _entity_token(edge);
      // The token only has to tell edges apart within this call, so a temporary id or the object's
      // serial will do when there is no entity token. The prefixes keep the two kinds of number
      // from colliding.
      if (token.empty()) {
        try {
          token = "tempId:" + std::to_string(edge->tempId());
        } catch (...) {
          rethrow_interrupt();
          token = "object:" + std::to_string(edge->serial());
        }
      }
      // An edge between two selected faces is met from both; the second meeting is skipped, which
      // keeps the edge count right and saves a measurement.
      if (!seen.insert(token).second) continue;
      const double len = _source_edge_length_v1768(edge);
      if (len > ZERO_SOURCE_EDGE && std::isfinite(len)) records.emplace_back(len, token);
    }
  }
  if (records.empty())
    throw std::runtime_error(_tr(
        "選択面の元BRep要素長を測定できないため、Form制御メッシュの自動最小ピッチを決定できません。元形状は変更していません。",
        "The original selected BRep element lengths could not be measured, so the automatic Form control-mesh pitch "
        "could not be determined. The source geometry was not changed."));
  // Pairs sort by length and then by token, so among equally short edges the reported token does
  // not depend on the order of the faces.
  std::sort(records.begin(), records.end());
  RetiredPitchResult r;
  r.shortest_source_element = records[0].first;
  r.divisor = div;
  // For example, a shortest edge of 0.5 cm with divisor 10 gives a pitch of 0.05 cm.
  r.pitch = std::max(records[0].first / static_cast<double>(div), PITCH_FLOOR);
  r.edge_count = static_cast<std::int64_t>(records.size());
  r.edge_token = records[0].second;
  return r;
}

namespace {

using VKey = std::array<std::int64_t, 3>;

std::string fmt_g4(double x) { return py::py_format_g(x, 4); }

}  // namespace

std::optional<BlockAnalysisReport> _face_block_analysis_v1734(const std::vector<Ptr<platform::BRepFace>>& faces,
                                                              double tol_cm, double u_div, double v_div,
                                                              double max_face_div, double corner_deg,
                                                              std::optional<double> quad_limit, bool verbose) {
  auto vlog = [&](const std::string& s) {
    if (verbose) _log(s);
  };
  const double tol = tol_cm > EDGE_TOLERANCE_FLOOR ? tol_cm : EDGE_TOLERANCE_FLOOR;
  EdgePolylineCache edge_cache;
  std::int64_t counter = 0;
  std::vector<std::pair<std::int64_t, std::vector<OuterLoopEdge>>> per_face;
  std::unordered_map<std::string, std::int64_t> share;
  InsertionMap<std::string, double> lengths;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto items = _face_outer_edges_v1734(faces[i], tol, edge_cache, counter);
    for (const auto& it : items) {
      // Counts uses over the loops of all faces. A value of 1 marks an edge on the outline of the
      // selection; an edge that one loop passes twice also reaches 2.
      share[it.edge_key] += 1;
      if (!lengths.contains(it.edge_key)) lengths.set(it.edge_key, _polyline_length3(it.points));
    }
    // Face numbers start at 1 here, and the block keys, the irregular list, the signatures and the
    // log all use the same numbering.
    per_face.emplace_back(static_cast<std::int64_t>(i + 1), std::move(items));
  }
  bool any = false;
  for (const auto& pf : per_face) any = any || !pf.second.empty();
  if (!any) {
    _log("BLOCKS: no usable outer loop on any selected face");
    return std::nullopt;
  }
  auto share_of = [&](const std::string& k) {
    auto it = share.find(k);
    return it == share.end() ? std::int64_t(0) : it->second;
  };
  double perimeter = 0.0;
  for (const auto& [k, len] : lengths)
    if (share_of(k) == 1) perimeter += len;
  // A selection that closes on itself has no edge used only once. The sum over all edges then
  // replaces the outline, so that the target cell still follows the size of the model.
  if (perimeter <= ZERO_PERIMETER) {
    perimeter = 0.0;
    for (const auto& [k, len] : lengths) perimeter += len;
  }
  const double density = std::max(4.0, static_cast<double>(std::max<std::int64_t>(2, static_cast<std::int64_t>(std::trunc(u_div))) +
                                                             std::max<std::int64_t>(2, static_cast<std::int64_t>(std::trunc(v_div)))));
  // Each division count is cut to an integer of at least 2. With 8.7 and 4 the density is 8 + 4 =
  // 12, and a perimeter of 48 cm gives a cell of 48 / 24 = 2 cm. On a rectangle this is (width +
  // height) / (u + v).
  const double target_cell = std::max(TARGET_CELL_FLOOR, perimeter / (2.0 * density));
  const std::int64_t cap = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(max_face_div)));
  // Set before the blocks are built and solved, so the new value stays in the state even when the
  // function later returns no value.
  state().GLOBAL_TARGET_CELL = target_cell;
  vlog("BLOCKS: outerPerimeter=" + fmt_g4(perimeter) + "cm / density=" + py::py_format_fixed(density, 0) +
       " / targetCell=" + fmt_g4(target_cell) + "cm / maxDiv=" + std::to_string(cap));

  std::vector<std::pair<std::string, double>> by_len(lengths.items().begin(), lengths.items().end());
  // Longest first, so e1 names the longest edge; the stable sort leaves equal lengths in the order
  // in which the loops met them.
  std::stable_sort(by_len.begin(), by_len.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::map<std::string, std::string> short_names;
  IAValueMap targets, weights;
  for (const auto& [key, length] : by_len) {
    // The right side is evaluated before the key is inserted, so the size does not yet include
    // this edge and numbering starts at e1.
    short_names[key] = "e" + std::to_string(short_names.size() + 1);
    const Polyline3* cached = edge_cache.find(key);
    const Polyline3 pts = cached ? *cached : Polyline3{};
    // A polyline of two points is a straight chord, for which the tolerance asks no more than one
    // division.
    const std::int64_t by_tol = pts.size() >= 3 ? _ia_target_from_tolerance(pts, tol) : 1;
    const std::int64_t by_cell = length > 0 ? static_cast<std::int64_t>(std::ceil(length / target_cell)) : 1;
    const std::int64_t want = std::max<std::int64_t>({1, by_tol, by_cell});
    // The stricter of the two wishes wins, then the cap applies. A 7 cm edge with a 2 cm cell asks
    // for ceil(3.5) = 4; if the tolerance asks for 6, the target is 6, or 5 under a cap of 5.
    const std::int64_t tgt = std::min(cap, want);
    targets[key] = static_cast<double>(tgt);
    // The weight is the length in target cells, at least 1, so the 7 cm edge weighs 3.5 and short
    // edges do not drop below 1.
    weights[key] = std::max(1.0, length / target_cell);
    vlog("BLOCKS edge " + short_names[key] + ": len=" + fmt_g4(length) + "cm shared=" + std::to_string(share_of(key)) +
         " byTol=" + std::to_string(by_tol) + " byCell=" + std::to_string(by_cell) + " -> want=" + std::to_string(tgt) +
         (want > cap ? " (capped)" : ""));
  }

  // Patch boundary loops: union-find over the quantised end points of the boundary edges.
  const double q = std::max(LOOP_QUANTUM_FLOOR, target_cell * 0.001);
  // End points of different edges rarely match bit for bit, so they are compared on a lattice.
  // With a step of 0.002, the coordinates 0.9996 and 1.0004 give 499.8 and 500.2 and both round to
  // 500.
  auto vkey = [&](const Vec3& p) {
    return VKey{static_cast<std::int64_t>(py::round_half_even(p[0] / q)),
                static_cast<std::int64_t>(py::round_half_even(p[1] / q)),
                static_cast<std::int64_t>(py::round_half_even(p[2] / q))};
  };
  std::map<VKey, VKey> bparent;
  auto bfind = [&](VKey x) {
    // A point seen for the first time becomes its own root; the loop below shortens the path as it
    // climbs.
    if (!bparent.count(x)) bparent[x] = x;
    while (bparent[x] != x) {
      bparent[x] = bparent[bparent[x]];
      x = bparent[x];
    }
    return x;
  };
  for (const auto& [key, len] : lengths) {
    if (share_of(key) != 1) continue;
    const Polyline3* pts = edge_cache.find(key);
    if (!pts || pts->size() < 2) continue;
    VKey a = bfind(vkey(pts->front())), b = bfind(vkey(pts->back()));
    // Joining the two ends of each outline edge gathers a chain of edges under one root. A closed
    // edge has equal ends and needs no join.
    if (a != b) bparent[b] = a;
  }
  // Roots are collected in a second pass because a root found during the joins may still be hung
  // under another one, which would count one loop twice.
  std::set<VKey> roots;
  for (const auto& [key, len] : lengths) {
    if (share_of(key) != 1) continue;
    const Polyline3* pts = edge_cache.find(key);
    if (!pts || pts->empty()) continue;
    roots.insert(bfind(vkey(pts->front())));
  }
  const std::size_t nloops = roots.size();
  _log("BLOCKS: patchBoundaryLoops=" + std::to_string(nloops) + " (" +
       (nloops <= 1 ? std::string("disc -- remainder stays in one piece")
                    : "ring -- the remainder will come apart into " + std::to_string(nloops) + " shells") +
       ")");

  std::map<std::int64_t, std::optional<FaceSignature>> face_sig;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    try {
      face_sig[static_cast<std::int64_t>(i + 1)] = _face_signature_v1740(faces[i]);
    } catch (...) {
      rethrow_interrupt();
      // A face without a signature can still become a block and take part in the solve; it just
      // gets no entry in the report's face map.
      face_sig[static_cast<std::int64_t>(i + 1)] = std::nullopt;
    }
  }

  BlockAnalysisReport rep;
  for (const auto& [index, items] : per_face) {
    const std::size_t n = items.size();
    if (n < 1) {
      rep.irregular.push_back(index);
      _log("BLOCKS face" + std::to_string(index) + ": no usable outer loop");
      continue;
    }
    std::vector<bool> flag(n, false);
    if (n == 1) {
      // A lone edge has no neighbour to turn against, so its single joint counts as a corner. The
      // face then has one corner and is listed as irregular.
      flag[0] = true;
    } else {
      // Each flag belongs to the start of edge i, where edge i - 1 hands over to it; the modulo
      // makes the last edge the predecessor of the first.
      for (std::size_t i = 0; i < n; ++i)
        flag[i] = _turn_angle_deg_v1734(items[(i + n - 1) % n].points, items[i].points) >= corner_deg;
    }
    const std::int64_t corners = std::count(flag.begin(), flag.end(), true);
    if (corners == 4) {
      // Starting at a corner guarantees that the first step below opens a side before anything is
      // appended. With six edges and corners at 1, 2, 4 and 5, the sides are [1], [2, 3], [4] and
      // [5, 0].
      std::size_t first = 0;
      while (!flag[first]) ++first;
      std::vector<std::vector<std::string>> sides;
      for (std::size_t s = 0; s < n; ++s) {
        const std::size_t i = (first + s) % n;
        if (flag[i]) sides.emplace_back();
        sides.back().push_back(items[i].edge_key);
      }
      std::vector<std::vector<IAKey>> ksides;
      for (const auto& s : sides) ksides.emplace_back(s.begin(), s.end());
      rep.blocks.emplace_back(IAKey("face" + std::to_string(index)), ksides);
      const auto& sig = face_sig[index];
      if (sig) {
        auto it = rep.faces.find(*sig);
        if (it != rep.faces.end()) {
          // The entry is emptied, not erased, so a third face with the same signature still meets
          // it and is not taken for a unique one. The blocks themselves stay in the solve.
          it->second = std::nullopt;
          _log("BLOCKS: signature collision on face" + std::to_string(index) +
               " -- both faces fall back to the densified loop");
        } else {
          rep.faces[*sig] = FaceBlockEntry{sides, items, index};
        }
      }
      std::string text;
      for (std::size_t s = 0; s < sides.size(); ++s) {
        if (s) text += " | ";
        for (std::size_t k = 0; k < sides[s].size(); ++k) text += (k ? "+" : "") + short_names[sides[s][k]];
      }
      vlog("BLOCKS face" + std::to_string(index) + ": edges=" + std::to_string(n) + " corners=4 sides=[" + text + "]");
      continue;
    }
    rep.irregular.push_back(index);
    _log("BLOCKS face" + std::to_string(index) + ": edges=" + std::to_string(n) + " corners=" + std::to_string(corners) +
         " -> needs submapping/virtual corners (not solved in this pass)");
  }
  if (rep.blocks.empty()) {
    _log("BLOCKS: no four-sided face found; nothing to solve");
    return std::nullopt;
  }
  try {
    // Targets and weights also exist for edges of irregular faces, while the blocks hold the
    // four-cornered faces only.
    auto solved = _ia_solve_intervals(rep.blocks, targets, {.weights = &weights});
    rep.solution = std::move(solved.first);
    rep.report = std::move(solved.second);
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log("BLOCKS: interval solve failed:\n" + traceback_text(e));
    return std::nullopt;
  }
  const auto& r = rep.report;
  _log("INTERVAL: ok=" + py::py_bool_str(r.ok) + " / classes=" + std::to_string(r.classes) +
       " / cost=" + py::py_format_fixed(r.cost, 1) + " / moved=" + std::to_string(r.moved.size()) +
       " / repair=" + std::to_string(r.steps));
  // The pointers refer into the solver's report, which must stay unchanged until the lines below
  // are logged.
  std::vector<std::pair<std::string, const std::pair<std::int64_t, std::int64_t>*>> moved;
  for (const auto& [k, v] : r.moved) {
    const std::string text = k.text_form();
    auto it = short_names.find(text);
    moved.emplace_back(it == short_names.end() ? text : it->second, &v);
  }
  std::vector<std::string> moved_keys;
  for (const auto& [k, v] : r.moved) moved_keys.push_back(k.text_form());
  std::vector<std::size_t> order(moved.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices so that names, keys and values stay in step. The order is that of text, so e10
  // comes before e2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return moved[a].first < moved[b].first; });
  for (std::size_t i : order) {
    const std::string& key = moved_keys[i];
    auto sn = short_names.find(key);
    const double* len = lengths.find(key);
    const auto [tgt, cnt] = *moved[i].second;
    vlog("INTERVAL:   " + (sn == short_names.end() ? std::string("?") : sn->second) + " len=" +
         fmt_g4(len ? *len : 0.0) + "cm shared=" + std::to_string(share_of(key)) + " target=" + std::to_string(tgt) +
         " -> n=" + std::to_string(cnt) + " (" + py::py_format_signed(cnt - tgt) + ")");
  }
  for (std::size_t i = 0; i < r.residual.size() && i < 10; ++i)
    _log("INTERVAL:   UNSATISFIED block=" + r.residual[i].block_key.text_form() + " pair=" +
         std::to_string(r.residual[i].pair_index) + " diff=" + py::py_format_signed(r.residual[i].difference));
  std::int64_t total = 0;
  for (const auto& b : rep.blocks) {
    // Sides 0 and 1 are enough to size the grid. If side 0 has edges with 3 and 2 divisions and
    // side 1 has one with 4, the block counts 5 x 4 = 20 quads.
    std::int64_t u = 0, v = 0;
    for (const auto& k : b.sides()[0])
      if (const auto* c = rep.solution.find(k)) u += *c;
    for (const auto& k : b.sides()[1])
      if (const auto* c = rep.solution.find(k)) v += *c;
    total += u * v;
    vlog("BLOCKS " + b.key().text_form() + ": grid " + std::to_string(u) + " x " + std::to_string(v) + " = " +
         std::to_string(u * v) + " quads");
  }
  std::string note;
  // An absent or zero limit means no limit. Exceeding it only adds a mark to the summary and
  // changes no division count.
  if (quad_limit && *quad_limit != 0) {
    const std::int64_t lim = static_cast<std::int64_t>(std::trunc(*quad_limit));
    note = " / quadLimit=" + std::to_string(lim) + (total > lim ? " OVER" : "");
  }
  std::int64_t shared = 0;
  for (const auto& [k, n] : share) shared += n > 1;
  _log("BLOCKS summary: blocks=" + std::to_string(rep.blocks.size()) + " / irregular=" + std::to_string(rep.irregular.size()) +
       " / sharedEdges=" + std::to_string(shared) + " / estimatedQuads=" + std::to_string(total) + note +
       " / solverOK=" + py::py_bool_str(r.ok));
  rep.estimated_quads = total;
  rep.target_cell = target_cell;
  // Moved out last, since the log lines above still look names up in the map.
  rep.short_names = std::move(short_names);
  return rep;
}

}  // namespace zr_vx_core
