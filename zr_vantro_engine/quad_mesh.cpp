/*
 * Builds, relaxes, measures, orients and writes a quad cage held in three public vectors:
 * positions, locked flags and quads that refer to positions by index. Quads are stored unchecked,
 * so relaxation, measuring and orientation look corners up through one range-checked helper, and a
 * bad index surfaces there as an exception. Relaxation moves positions and leaves the quads alone,
 * while orientation rewrites windings and leaves positions alone. Fold counting and both
 * orientation passes share one test, the sign of the dot product between a quad's normal and a
 * reference normal.
 */
#include "zr_vantro_engine/quad_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vantro_engine {

namespace {

const Vec3& vertex_at(const std::vector<Vec3>& verts, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= verts.size())
    throw std::out_of_range("vertex index " + std::to_string(index) + " outside the cage's " +
                            std::to_string(verts.size()) + " vertices");
  return verts[static_cast<std::size_t>(index)];
}

// Plain mean of the four corners, which need not lie on the surface; it is the point handed to the
// reference normal callbacks.
Vec3 quad_centre(const std::vector<Vec3>& verts, const Quad& q) {
  Vec3 s{0.0, 0.0, 0.0};
  for (int idx : q) {
    const Vec3& p = vertex_at(verts, idx);
    s[0] += p[0];
    s[1] += p[1];
    s[2] += p[2];
  }
  return {s[0] / 4, s[1] / 4, s[2] / 4};
}

// Keeps first-appearance order. In relax an edge shared by two quads is met twice, and without
// this check that neighbour would weigh double in the mean.
void add_unique(std::vector<int>& list, int value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

int QuadMesh::add_item(const LoopItemPtr& item) {
  if (!item) throw std::invalid_argument("add_item requires a loop item");
  const LoopItem* key = item.get();
  auto it = _item_index.find(key);
  // A repeated record returns its first vertex; a position or locked flag changed on the item
  // since then is not picked up.
  if (it != _item_index.end()) return it->second;
  const Vec3 p = item->p3;
  const bool flag = item->locked;
  const int idx = static_cast<int>(verts.size());
  verts.push_back(p);
  locked.push_back(flag);
  _item_index.emplace(key, idx);
  // The index is keyed by raw address, so the record must stay alive: if it were freed, a new item
  // could reuse the address and be welded to this vertex by mistake.
  _pinned.push_back(item);
  return idx;
}

int QuadMesh::add_point(const Vec3& p3, bool is_locked, const std::optional<std::string>& key) {
  if (key) {
    auto it = _key_index.find(*key);
    // The position and flag passed with an already recorded key are ignored.
    if (it != _key_index.end()) return it->second;
  }
  const int idx = static_cast<int>(verts.size());
  verts.push_back(p3);
  locked.push_back(is_locked);
  if (key) _key_index.emplace(*key, idx);
  return idx;
}

void QuadMesh::add_quad(int a, int b, int c, int d) { quads.push_back(Quad{a, b, c, d}); }

// ---------------------------------------------------------------------------------------------
// Relaxation

int QuadMesh::relax(const RelaxProjection& project, int iters, double damp,
                    const ProgressFn& progress, std::optional<long long> update_budget) {
  const std::size_t n = verts.size();
  // Hand-off to the accelerator.
  if (_zrvx_native && project._zrvx_native_proj) {
    // This branch comes before the check of project.fn, so a projection that carries only the
    // accelerator's object is enough here.
    std::vector<std::array<long long, 4>> native_quads;
    native_quads.reserve(quads.size());
    for (const Quad& q : quads) native_quads.push_back({q[0], q[1], q[2], q[3]});
    NativeRelaxResult result =
        _zrvx_native->relax_native(verts, locked, native_quads, project._zrvx_native_proj,
                                   std::max(0, iters), damp, update_budget, progress);
    // All checks run before verts is replaced, so a rejected result leaves the cage as it was.
    if (result.positions.size() != n)
      throw std::runtime_error("accelerator relaxation returned " +
                               std::to_string(result.positions.size()) + " positions for " +
                               std::to_string(n) + " vertices");
    for (const Vec3& p : result.positions)
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        throw std::runtime_error("accelerator relaxation returned a non-finite position");
    // The count is range-checked because the cast to int below would otherwise change its value
    // silently.
    if (result.iterations < std::numeric_limits<int>::min() || result.iterations > std::numeric_limits<int>::max())
      throw std::runtime_error("accelerator relaxation returned an invalid iteration count");
    verts = std::move(result.positions);
    return static_cast<int>(result.iterations);
  }
  if (!project.fn) throw std::invalid_argument("relax requires a projection");
  std::vector<std::vector<int>> nbrs(n);
  for (const Quad& q : quads) {
    // Neighbours are joined by quad sides only; the diagonals do not count.
    for (int e = 0; e < 4; ++e) {
      const int a = q[static_cast<std::size_t>(e)];
      const int b = q[static_cast<std::size_t>((e + 1) % 4)];
      // The returned references are dropped: these calls are here for their range check, since
      // nbrs is indexed unchecked just below.
      vertex_at(verts, a);
      vertex_at(verts, b);
      add_unique(nbrs[static_cast<std::size_t>(a)], b);
      add_unique(nbrs[static_cast<std::size_t>(b)], a);
    }
  }
  std::vector<int> movable;
  // Vertices that no quad uses are left out, which also keeps the neighbour count k below from
  // being zero. The at() call throws if the public locked vector is shorter than verts.
  for (std::size_t i = 0; i < n; ++i)
    if (!locked.at(i) && !nbrs[i].empty()) movable.push_back(static_cast<int>(i));
  const long long m = static_cast<long long>(movable.size());

  const long long requested = std::max(0, iters);
  long long actual = requested;
  // The budget buys whole iterations only: 1000 projections for 300 movable vertices give 3
  // iterations, or 900 projections. A negative budget gives none, and the m > 0 test keeps
  // py_floordiv from raising on a zero divisor.
  if (update_budget && m > 0) actual = std::min(actual, std::max(0LL, py_floordiv(*update_budget, m)));

  if (progress) {
    progress("relax_start",
             ProgressData{{"requested_iters", requested},
                          {"actual_iters", actual},
                          {"movable_vertices", m},
                          {"update_budget", update_budget ? ProgressValue(*update_budget)
                                                          : ProgressValue(std::monostate{})}});
  }
  // New positions are collected here while verts keeps the previous iteration's values, so the
  // result does not depend on the order in which vertices are visited.
  std::vector<std::optional<Vec3>> newp;
  for (long long it = 0; it < actual; ++it) {
    if (progress)
      progress("relax_iter",
               ProgressData{{"iteration", it + 1}, {"iterations", actual}, {"movable_vertices", m}});
    newp.assign(n, std::nullopt);
    for (long long move_index = 0; move_index < m; ++move_index) {
      // Reports after every 256 vertices within an iteration, but not at its start, which
      // relax_iter has already announced.
      if (progress && move_index > 0 && move_index % 256 == 0)
        progress("relax_batch", ProgressData{{"iteration", it + 1},
                                             {"iterations", actual},
                                             {"processed_vertices", move_index},
                                             {"movable_vertices", m}});
      const std::size_t i = static_cast<std::size_t>(movable[static_cast<std::size_t>(move_index)]);
      double sx = 0.0, sy = 0.0, sz = 0.0;
      for (int j : nbrs[i]) {
        const Vec3& pj = verts[static_cast<std::size_t>(j)];
        sx += pj[0];
        sy += pj[1];
        sz += pj[2];
      }
      const double k = static_cast<double>(nbrs[i].size());
      const Vec3& p = verts[i];
      // Blends the old position with the neighbour mean. With damp 0.5, a coordinate of 0 and four
      // neighbours summing to 8, the result is 0 * 0.5 + (0.5 * 8) / 4 = 1.
      const Vec3 t{p[0] * (1 - damp) + (damp * sx) / k, p[1] * (1 - damp) + (damp * sy) / k,
                   p[2] * (1 - damp) + (damp * sz) / k};
      newp[i] = project.fn(t);
    }
    // Installs the whole iteration at once; a vertex whose projection came back empty keeps its
    // position and is tried again in the next iteration.
    for (int i : movable)
      if (newp[static_cast<std::size_t>(i)]) verts[static_cast<std::size_t>(i)] = *newp[static_cast<std::size_t>(i)];
  }
  if (progress) progress("relax_complete", ProgressData{{"actual_iters", actual}, {"movable_vertices", m}});
  return static_cast<int>(actual);
}

// ---------------------------------------------------------------------------------------------
// Measures

Vec3 QuadMesh::quad_normal(const Quad& q) const {
  // Crossing the diagonals uses all four corners, so it also works for a quad that is not flat.
  // For a unit square wound counter-clockwise in the xy plane, (1,1,0) x (-1,1,0) gives (0,0,2),
  // twice the area.
  const Vec3& a = vertex_at(verts, q[0]);
  const Vec3& b = vertex_at(verts, q[1]);
  const Vec3& c = vertex_at(verts, q[2]);
  const Vec3& d = vertex_at(verts, q[3]);
  return _cross(_sub(c, a), _sub(d, b));
}

int QuadMesh::fold_count(const RefNormalFn& ref_normal_at) const {
  int count = 0;
  for (const Quad& q : quads) {
    const Vec3 centre = quad_centre(verts, q);
    const Vec3 n = quad_normal(q);
    const Vec3 r = ref_normal_at(centre);
    // The comparison is strict, so a collapsed quad with a zero normal, or one exactly
    // perpendicular to the reference, is not counted.
    if (_dot(n, r) < 0.0) ++count;
  }
  return count;
}

EdgeLengthStats QuadMesh::edge_stats() const {
  std::vector<double> lengths;
  lengths.reserve(quads.size() * 4);
  for (const Quad& q : quads)
    for (int e = 0; e < 4; ++e)
      lengths.push_back(_dist(vertex_at(verts, q[static_cast<std::size_t>(e)]),
                              vertex_at(verts, q[static_cast<std::size_t>((e + 1) % 4)])));
  // A cage without quads reports zeros, which also avoids front() on an empty vector and a
  // division by zero.
  if (lengths.empty()) return {};
  // After sorting, the ends of the list are the shortest and longest lengths, and the sum no
  // longer depends on the order of the quads.
  std::sort(lengths.begin(), lengths.end());
  // Neumaier compensated sum over the sorted lengths.
  double sum = 0.0, comp = 0.0;
  for (double x : lengths) {
    const double t = sum + x;
    // Recovers what rounding dropped from t, taking the larger operand first. With sum = 1 and x =
    // 1e16, t rounds to 1e16 and (x - t) + sum puts the lost 1 into comp.
    if (std::fabs(sum) >= std::fabs(x))
      comp += (sum - t) + x;
    else
      comp += (x - t) + sum;
    sum = t;
  }
  sum += comp;
  return {lengths.front(), lengths.back(), sum / static_cast<double>(lengths.size())};
}

// ---------------------------------------------------------------------------------------------
// Orientation

void QuadMesh::orient_consistently(const RefNormalFn& ref_normal_at) {
  // Filled separately and swapped in at the end, so an exception from the callback leaves the
  // windings untouched. Each quad is judged alone, so neighbours can end up wound against each
  // other where the reference varies sharply.
  std::vector<Quad> fixed;
  fixed.reserve(quads.size());
  for (const Quad& q : quads) {
    const Vec3 centre = quad_centre(verts, q);
    const Vec3 n = quad_normal(q);
    const Vec3 r = ref_normal_at(centre);
    fixed.push_back(_dot(n, r) < 0.0 ? reversed_quad(q) : q);
  }
  quads = std::move(fixed);
}

// Records which quads use each edge and in which direction, spreads a keep-or-reverse choice from
// quad to quad across edges with exactly two uses, and then optionally turns whole components to
// agree with the reference.
OrientationReport QuadMesh::orient_topologically(const OptionalRefNormalFn& ref_normal_at) {
  const std::size_t nq = quads.size();
  // 1. Edge uses, in order of first appearance of each undirected edge.
  struct Use {
    int quad;
    int direction;
  };
  std::unordered_map<std::uint64_t, std::size_t> edge_slot;
  std::vector<std::vector<Use>> edge_uses;
  edge_slot.reserve(nq * 2);
  for (std::size_t i = 0; i < nq; ++i) {
    const Quad& q = quads[i];
    for (int idx : q) vertex_at(verts, idx);
    // A repeated index would produce an edge from a vertex to itself or let one quad use the same
    // edge twice, and the pairing of uses below relies on neither happening.
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        if (q[static_cast<std::size_t>(a)] == q[static_cast<std::size_t>(b)])
          throw std::invalid_argument("orient_topologically requires non-collapsed quads");
    for (int e = 0; e < 4; ++e) {
      const int first = q[static_cast<std::size_t>(e)];
      const int second = q[static_cast<std::size_t>((e + 1) % 4)];
      const int lo = std::min(first, second), hi = std::max(first, second);
      // Both travel directions share one key, with the direction kept apart. Going from 7 to 3
      // gives lo = 3, hi = 7 and direction -1; a neighbour going from 3 to 7 lands in the same
      // slot with direction 1.
      const int direction = (first == lo) ? 1 : -1;
      const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo)) << 32) |
                                static_cast<std::uint32_t>(hi);
      auto [it, inserted] = edge_slot.try_emplace(key, edge_uses.size());
      if (inserted) edge_uses.emplace_back();
      edge_uses[it->second].push_back({static_cast<int>(i), direction});
    }
  }
  // 2. Adjacency.
  OrientationReport report;
  std::vector<std::vector<std::pair<int, bool>>> neighbours(nq);
  for (const auto& uses : edge_uses) {
    // An edge with three or more uses has no single neighbour to agree with, so it is counted but
    // not linked, and components can separate along it.
    if (uses.size() > 2) {
      ++report.nonmanifold_edges;
    } else if (uses.size() == 2) {
      ++report.shared_edges;
      // Two quads wound alike cross their shared edge in opposite directions; equal directions
      // mean that exactly one of the two must be reversed.
      const bool toggle = uses[0].direction == uses[1].direction;
      neighbours[static_cast<std::size_t>(uses[0].quad)].emplace_back(uses[1].quad, toggle);
      neighbours[static_cast<std::size_t>(uses[1].quad)].emplace_back(uses[0].quad, toggle);
    }
  }
  // 3. Breadth-first propagation of parities (0 unset, 1 keep, 2 reverse).
  std::vector<char> parity(nq, 0);
  std::vector<std::vector<int>> components;
  std::vector<int> queue;
  queue.reserve(nq);
  for (std::size_t seed = 0; seed < nq; ++seed) {
    if (parity[seed] != 0) continue;
    // The lowest-numbered quad of each component keeps its winding, and the rest follow it.
    parity[seed] = 1;
    queue.clear();
    queue.push_back(static_cast<int>(seed));
    std::vector<int> component;
    // Walks by index because the queue grows inside the loop.
    for (std::size_t cursor = 0; cursor < queue.size(); ++cursor) {
      const int current = queue[cursor];
      component.push_back(current);
      const bool reversed_current = parity[static_cast<std::size_t>(current)] == 2;
      for (const auto& [nb, toggle] : neighbours[static_cast<std::size_t>(current)]) {
        const bool proposed = toggle ? !reversed_current : reversed_current;
        char& pn = parity[static_cast<std::size_t>(nb)];
        if (pn == 0) {
          pn = proposed ? 2 : 1;
          queue.push_back(nb);
        } else if ((pn == 2) != proposed) {
          // The neighbour already has the opposite choice, as happens on a one-sided strip. The
          // first choice stands, and since the edge is met from both of its quads it adds two to
          // the count.
          ++report.orientation_conflicts;
        }
      }
    }
    components.push_back(std::move(component));
  }
  // 4. Apply the parities.
  std::vector<Quad> fixed;
  fixed.reserve(nq);
  for (std::size_t i = 0; i < nq; ++i) fixed.push_back(parity[i] == 2 ? reversed_quad(quads[i]) : quads[i]);
  // The propagated winding is installed before the reference is asked, so it remains in place if a
  // callback fails or interrupts.
  quads = std::move(fixed);
  report.components = static_cast<int>(components.size());
  if (!ref_normal_at) return report;
  // 6. One reference query per component, at its largest quad.
  for (const auto& component : components) {
    int best_index = -1;
    double best_size = -1.0;
    for (int k : component) {
      const Vec3 nrm = quad_normal(quads[static_cast<std::size_t>(k)]);
      const double size = _dot(nrm, nrm);
      // Starting from -1 lets even a zero-area quad be chosen, and ties keep the quad reached
      // first. A NaN size never wins, so a component with nothing else is skipped below.
      if (size > best_size) {
        best_size = size;
        best_index = k;
      }
    }
    if (best_index < 0) continue;
    const Quad& best = quads[static_cast<std::size_t>(best_index)];
    std::optional<Vec3> reference;
    try {
      reference = ref_normal_at(quad_centre(verts, best));
    } catch (const EngineInterrupt&) {
      throw;
    } catch (const std::exception&) {
      continue;  // an ordinary failure: the component keeps its propagated winding
    }
    // Counts calls that returned, including empty answers; a call that threw is not counted.
    ++report.reference_calls;
    if (!reference) continue;
    if (_dot(quad_normal(best), *reference) < 0.0) {
      ++report.component_reversals;
      // Reversing every member flips both uses of each shared edge, so the agreement within the
      // component survives.
      for (int k : component) quads[static_cast<std::size_t>(k)] = reversed_quad(quads[static_cast<std::size_t>(k)]);
    }
  }
  return report;
}

// ---------------------------------------------------------------------------------------------
// Output

void QuadMesh::write_obj(const std::string& path, double scale) const {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot open " + path + " for writing");
  // Turned on after the open check, so a failed open reports the path while later write errors
  // throw from the stream itself.
  out.exceptions(std::ios::badbit | std::ios::failbit);
  out << "# ZR Vantro Geometry Engine 5.41\n";
  for (const Vec3& v : verts)
    out << "v " << py_format_g(v[0] * scale, 9) << ' ' << py_format_g(v[1] * scale, 9) << ' '
        << py_format_g(v[2] * scale, 9) << '\n';
  // OBJ indices start at 1, so quad (0, 1, 2, 3) is written as "f 1 2 3 4".
  for (const Quad& q : quads)
    out << "f " << q[0] + 1 << ' ' << q[1] + 1 << ' ' << q[2] + 1 << ' ' << q[3] + 1 << '\n';
  // Closed explicitly so that a failure to flush the last data throws; the destructor would
  // swallow it.
  out.close();
}

}  // namespace zr_vantro_engine
