#pragma once
// The foot of a point on a free-form surface by Newton's method from samples of the surface made
// once, in place of the kernel's search over the whole surface, which measures the point against
// a grid of hundreds of samples and refines every minimum it finds there on each question.
//
// The samples are two lattices: a fine one over the face's parameter box widened by a margin
// (finer where a B-spline has more spans), and a coarse one over the whole surface where the
// face's box does not cover it. Newton starts from the sample nearest the point. The nearest
// foot of the whole surface lies no farther from the point than that first foot, so within one
// lattice cell of it there is a sample no farther than the first foot's distance plus that
// cell's size: every sample so near is followed down its lattice to the sample nearest the point
// among its neighbours, and Newton starts again from each such sample that the first did not
// start from (a surface folding back on itself, the other side of a thin wall). The nearest of
// the feet is the answer. A run that leaves the box across an edge of the surface itself finds
// no foot, and where the first one does so, the samples are followed as far as its sample's
// distance. No foot is answered (the caller asks the search over the whole surface) where any
// other run does not settle on a minimum of the distance (the offset perpendicular to the
// surface, the distance's second derivatives positive) inside the widened box, where none does,
// or where a coarse sample near the point lies beyond the face's lattice: there the surface comes
// back near the point beyond the face. The answer is the kernel's foot, refined to the last bits.
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Surface.hxx>
#include <gp_Pnt.hxx>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/workbench/nearest_sample.hpp"

namespace platform::workbench {

struct ParameterBox {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};

class SeededSurfaceFoot {
 public:
  // `face`: the face's parameter box; `whole`: the box the whole-surface search covers (the
  // surface's range, bounded where the surface is unbounded); `uPeriod`, `vPeriod`: the
  // surface's periods, 0 in a direction that does not close.
  SeededSurfaceFoot(const Handle(Geom_Surface)& surface, const ParameterBox& face, const ParameterBox& whole,
                    double uPeriod, double vPeriod);
  SeededSurfaceFoot(const SeededSurfaceFoot&) = delete;
  SeededSurfaceFoot& operator=(const SeededSurfaceFoot&) = delete;

  // The parameters of the foot of `p` (in a closed direction, possibly beyond the surface's
  // range by whole periods), or none where the seeded foot is not answered (see above). Kernel
  // failures are passed on. Not for two threads at once: the evaluation keeps the span it read.
  std::optional<std::pair<double, double>> foot(const gp_Pnt& p);

  // The box Newton may settle in: the face's box widened by kFaceMargin of its size each way,
  // within `whole` where the surface does not close.
  const ParameterBox& domain() const { return domain_; }
  std::size_t sampleCount() const { return fine_.points.size() + coarse_.points.size(); }

  // How much of the face box's size it is widened by on each side.
  static constexpr double kFaceMargin = 0.25;

 private:
  // Samples at every pair of `us` and `vs`, sample (i, j) at index i * vs.size() + j.
  struct Lattice {
    std::vector<double> us, vs;
    AxisSortedPoints points;
    std::vector<double> reach;  // per sample, the distance to the farthest of its neighbours
    double longestReach = 0.0;
    // Per sample, where downhill() from it ended for the point of the question stamped `asked`
    // (a walk from a sample on the way from another goes on as that one does, to the same end).
    std::vector<std::uint32_t> asked;
    std::vector<std::size_t> ends;
  };
  struct Foot {
    double u, v, distance;
  };
  void sample(Lattice& lattice, std::vector<double> us, std::vector<double> vs);
  // The sample of `lattice` reached from sample `k` by going to the neighbour nearest p while
  // one is nearer than the sample itself. The ends found for p are kept until the next question.
  std::size_t downhill(Lattice& lattice, std::size_t k, const gp_Pnt& p);
  // Newton from (u, v): the foot it settles on; or that it left the domain across an edge of the
  // surface itself (where the distance goes on falling towards that edge, the surface has no
  // minimum of it there, nor does the whole search find one); or that it failed otherwise.
  enum class Run { kSettled, kOffTheSurface, kFailed };
  Run newton(const gp_Pnt& p, double u, double v, Foot& out);
  bool inside(double u, double v) const;
  // Whether (u, v), just outside the domain, lies beyond an edge of the surface's own range.
  bool beyondTheSurface(double u, double v) const;
  // Whether (u, v) lies within the domain widened by a cell of the coarse lattice.
  bool besideDomain(double u, double v) const;
  double wrapU(double u) const;
  double wrapV(double v) const;

  GeomAdaptor_Surface adaptor_;
  ParameterBox domain_, whole_;
  double uPeriod_, vPeriod_;
  double uLo_, vLo_;  // where the surface's own range starts, for wrapping
  double coarseCellU_ = 0.0, coarseCellV_ = 0.0;
  double scale_ = 1.0;  // the size of the sampled surface, for the tolerances of lengths
  Lattice fine_, coarse_;
  std::vector<std::size_t> near_;  // room for the samples near a point
  std::vector<std::size_t> path_;  // room for the samples of one downhill walk
  std::uint32_t question_ = 0;     // the stamp of the current question's downhill ends
};

}  // namespace platform::workbench
