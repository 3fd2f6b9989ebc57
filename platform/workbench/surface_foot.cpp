#include "platform/workbench/surface_foot.hpp"

#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cmath>

namespace platform::workbench {

namespace {

// Samples along a direction of the face's box: at least this many, and for a B-spline as many to
// each span as its degree (at least kSamplesPerSpan), up to the most that are taken.
constexpr int kLeastSamples = 33;
constexpr int kSamplesPerSpan = 2;
constexpr int kMostSamples = 129;
// The lattice over the whole surface, beyond the face's box.
constexpr int kCoarseSamples = 25;
// Newton's steps before it is taken as not settling.
constexpr int kNewtonSteps = 30;
// A step that moves the foot less than this fraction of the sampled surface's size (or of the
// largest coordinate, whose rounding bounds the steps) has settled.
constexpr double kSettledFraction = 1e-12;
// The offset is perpendicular to the surface within this cosine, plus the settling length.
constexpr double kPerpendicularCosine = 1e-8;
// The two derivatives are independent while the Gram determinant keeps this fraction of E G.
constexpr double kIndependentFraction = 1e-12;
// The farthest one step may go, in parts of the domain's width.
constexpr double kLongestStepFraction = 0.5;

// The parameters sampled over [lo, hi]: evenly over each span between the knots inside it (the
// whole interval as one span where `knots` is null), `perSpan` to a span, at least kLeastSamples
// and at most kMostSamples in all (spans taken together where there are more).
std::vector<double> sampleParameters(double lo, double hi, const TColStd_Array1OfReal* knots, int perSpan) {
  std::vector<double> breaks{lo};
  if (knots)
    for (int i = knots->Lower(); i <= knots->Upper(); ++i) {
      const double k = knots->Value(i);
      if (k > lo && k < hi && k > breaks.back()) breaks.push_back(k);
    }
  breaks.push_back(hi);
  perSpan = std::max(perSpan, kSamplesPerSpan);
  std::size_t spans = breaks.size() - 1;
  const std::size_t most = std::max<std::size_t>(1, (kMostSamples - 1) / static_cast<std::size_t>(perSpan));
  if (spans > most) {
    // Every stride-th break, so that no more than `most` spans remain.
    const std::size_t stride = (spans + most - 1) / most;
    std::vector<double> kept;
    for (std::size_t i = 0; i < breaks.size() - 1; i += stride) kept.push_back(breaks[i]);
    kept.push_back(hi);
    breaks = std::move(kept);
    spans = breaks.size() - 1;
  }
  const int per = std::max(perSpan, static_cast<int>((kLeastSamples - 1 + spans - 1) / spans));
  std::vector<double> out;
  for (std::size_t s = 0; s < spans; ++s)
    for (int k = 0; k < per; ++k) out.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * k / per);
  out.push_back(hi);
  return out;
}

std::vector<double> evenParameters(double lo, double hi, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(lo + (hi - lo) * i / (n - 1));
  return out;
}

// [lo, hi] widened by kFaceMargin of its width each way; in a direction that does not close,
// held within [min, max].
std::pair<double, double> widened(double lo, double hi, double min, double max, double period) {
  const double w = (hi - lo) * SeededSurfaceFoot::kFaceMargin;
  if (period > 0.0) {
    if (hi - lo + 2 * w >= period) return {lo, lo + period};
    return {lo - w, hi + w};
  }
  return {std::max(min, lo - w), std::min(max, hi + w)};
}

// Whether x lies in [lo - slack, hi + slack], by whole periods where `period` is set.
bool withinSpan(double x, double lo, double hi, double period, double slack) {
  if (!std::isfinite(x)) return false;
  if (period > 0.0) {
    if (hi - lo + 2 * slack >= period) return true;
    x -= std::floor((x - (lo - slack)) / period) * period;
  }
  return x >= lo - slack && x <= hi + slack;
}

}  // namespace

SeededSurfaceFoot::SeededSurfaceFoot(const Handle(Geom_Surface)& surface, const ParameterBox& face,
                                     const ParameterBox& whole, double uPeriod, double vPeriod)
    : adaptor_(surface), whole_(whole), uPeriod_(uPeriod), vPeriod_(vPeriod), uLo_(whole.u0), vLo_(whole.v0) {
  if (!(face.u1 > face.u0) || !(face.v1 > face.v0)) return;
  const auto [du0, du1] = widened(face.u0, face.u1, whole.u0, whole.u1, uPeriod);
  const auto [dv0, dv1] = widened(face.v0, face.v1, whole.v0, whole.v1, vPeriod);
  domain_ = {du0, du1, dv0, dv1};
  if (!(du1 > du0) || !(dv1 > dv0)) return;
  Handle(Geom_BSplineSurface) spline;
  if (adaptor_.GetType() == GeomAbs_BSplineSurface) spline = adaptor_.BSpline();
  sample(fine_, sampleParameters(du0, du1, spline.IsNull() ? nullptr : &spline->UKnots(), spline.IsNull() ? 0 : spline->UDegree()),
         sampleParameters(dv0, dv1, spline.IsNull() ? nullptr : &spline->VKnots(), spline.IsNull() ? 0 : spline->VDegree()));
  // The rest of the surface, where the face's box does not cover it.
  const bool uCovered = uPeriod > 0.0 ? du1 - du0 >= uPeriod : du0 <= whole.u0 && du1 >= whole.u1;
  const bool vCovered = vPeriod > 0.0 ? dv1 - dv0 >= vPeriod : dv0 <= whole.v0 && dv1 >= whole.v1;
  if (!uCovered || !vCovered) {
    coarseCellU_ = (whole.u1 - whole.u0) / (kCoarseSamples - 1);
    coarseCellV_ = (whole.v1 - whole.v0) / (kCoarseSamples - 1);
    sample(coarse_, evenParameters(whole.u0, whole.u1, kCoarseSamples),
           evenParameters(whole.v0, whole.v1, kCoarseSamples));
  }
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  double largest = 0.0;
  for (const Lattice* l : {&fine_, &coarse_})
    for (std::size_t k = 0; k < l->points.size(); ++k)
      for (int a = 0; a < 3; ++a) {
        const double c = l->points.point(k).Coord(a + 1);
        lo[a] = std::min(lo[a], c);
        hi[a] = std::max(hi[a], c);
        largest = std::max(largest, std::abs(c));
      }
  const double size = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  scale_ = std::isfinite(size) ? std::max(size, largest) : 0.0;
  if (!(scale_ > 0.0)) fine_ = Lattice{};
}

void SeededSurfaceFoot::sample(Lattice& lattice, std::vector<double> us, std::vector<double> vs) {
  const std::size_t nu = us.size(), nv = vs.size();
  std::vector<gp_Pnt> points;
  points.reserve(nu * nv);
  for (double u : us)
    for (double v : vs) points.push_back(adaptor_.Value(wrapU(u), wrapV(v)));
  lattice.reach.assign(points.size(), 0.0);
  for (std::size_t i = 0; i < nu; ++i)
    for (std::size_t j = 0; j < nv; ++j) {
      double& r = lattice.reach[i * nv + j];
      for (std::size_t a = i > 0 ? i - 1 : 0; a <= std::min(nu - 1, i + 1); ++a)
        for (std::size_t b = j > 0 ? j - 1 : 0; b <= std::min(nv - 1, j + 1); ++b)
          r = std::max(r, points[i * nv + j].Distance(points[a * nv + b]));
      if (std::isfinite(r)) lattice.longestReach = std::max(lattice.longestReach, r);
    }
  lattice.us = std::move(us);
  lattice.vs = std::move(vs);
  lattice.points = AxisSortedPoints(std::move(points));
}

double SeededSurfaceFoot::wrapU(double u) const {
  return uPeriod_ > 0.0 ? u - std::floor((u - uLo_) / uPeriod_) * uPeriod_ : u;
}

double SeededSurfaceFoot::wrapV(double v) const {
  return vPeriod_ > 0.0 ? v - std::floor((v - vLo_) / vPeriod_) * vPeriod_ : v;
}

bool SeededSurfaceFoot::inside(double u, double v) const {
  return withinSpan(u, domain_.u0, domain_.u1, uPeriod_, 0.0) && withinSpan(v, domain_.v0, domain_.v1, vPeriod_, 0.0);
}

bool SeededSurfaceFoot::beyondTheSurface(double u, double v) const {
  auto beyond = [](double x, double lo, double hi, double wholeLo, double wholeHi, double period) {
    return period == 0.0 && ((x < lo && lo <= wholeLo) || (x > hi && hi >= wholeHi));
  };
  const bool uIn = withinSpan(u, domain_.u0, domain_.u1, uPeriod_, 0.0);
  const bool vIn = withinSpan(v, domain_.v0, domain_.v1, vPeriod_, 0.0);
  return (uIn || beyond(u, domain_.u0, domain_.u1, whole_.u0, whole_.u1, uPeriod_)) &&
         (vIn || beyond(v, domain_.v0, domain_.v1, whole_.v0, whole_.v1, vPeriod_));
}

bool SeededSurfaceFoot::besideDomain(double u, double v) const {
  return withinSpan(u, domain_.u0, domain_.u1, uPeriod_, coarseCellU_) &&
         withinSpan(v, domain_.v0, domain_.v1, vPeriod_, coarseCellV_);
}

std::size_t SeededSurfaceFoot::downhill(Lattice& lattice, std::size_t k, const gp_Pnt& p) {
  const std::size_t nu = lattice.us.size(), nv = lattice.vs.size();
  if (lattice.asked.size() != lattice.points.size()) {
    lattice.asked.assign(lattice.points.size(), 0);
    lattice.ends.assign(lattice.points.size(), 0);
  }
  path_.clear();
  double d = lattice.points.point(k).SquareDistance(p);
  std::size_t end = k;
  for (;;) {
    if (lattice.asked[k] == question_) {
      end = lattice.ends[k];
      break;
    }
    path_.push_back(k);
    const std::size_t i = k / nv, j = k % nv;
    std::size_t next = k;
    for (std::size_t a = i > 0 ? i - 1 : 0; a <= std::min(nu - 1, i + 1); ++a)
      for (std::size_t b = j > 0 ? j - 1 : 0; b <= std::min(nv - 1, j + 1); ++b) {
        const double e = lattice.points.point(a * nv + b).SquareDistance(p);
        if (e < d) d = e, next = a * nv + b;
      }
    if (next == k) {
      end = k;
      break;
    }
    k = next;
  }
  for (const std::size_t on : path_) {
    lattice.asked[on] = question_;
    lattice.ends[on] = end;
  }
  return end;
}

SeededSurfaceFoot::Run SeededSurfaceFoot::newton(const gp_Pnt& p, double u, double v, Foot& out) {
  if (!inside(u, v)) return Run::kFailed;
  const double settled = kSettledFraction * scale_;
  const double longestU = kLongestStepFraction * (domain_.u1 - domain_.u0);
  const double longestV = kLongestStepFraction * (domain_.v1 - domain_.v0);
  gp_Pnt s;
  gp_Vec su, sv, suu, svv, suv;
  for (int step = 0;; ++step) {
    if (step == kNewtonSteps) return Run::kFailed;
    adaptor_.D2(wrapU(u), wrapV(v), s, su, sv, suu, svv, suv);
    const gp_Vec r(p, s);
    const double gu = r.Dot(su), gv = r.Dot(sv);
    const double e = su.SquareMagnitude(), f = su.Dot(sv), g = sv.SquareMagnitude();
    // Newton on the squared distance; where its second derivatives are not those of a minimum
    // (far from one), Gauss-Newton, whose step still goes down.
    double a = e + r.Dot(suu), b = f + r.Dot(suv), c = g + r.Dot(svv);
    double det = a * c - b * b;
    if (!(a > 0.0 && det > kIndependentFraction * e * g)) {
      a = e, b = f, c = g;
      det = a * c - b * b;
      if (!(det > kIndependentFraction * e * g)) return Run::kFailed;
    }
    double du = -(c * gu - b * gv) / det, dv = -(a * gv - b * gu) / det;
    // A step longer than half the domain is cut to that length, its direction kept.
    double shrink = 1.0;
    if (std::abs(du) > longestU) shrink = longestU / std::abs(du);
    if (std::abs(dv) * shrink > longestV) shrink = longestV / std::abs(dv);
    du *= shrink;
    dv *= shrink;
    const double move = (su * du + sv * dv).Magnitude();
    u += du;
    v += dv;
    if (!inside(u, v)) return beyondTheSurface(u, v) ? Run::kOffTheSurface : Run::kFailed;
    if (move <= settled) break;
  }
  adaptor_.D2(wrapU(u), wrapV(v), s, su, sv, suu, svv, suv);
  const gp_Vec r(p, s);
  const double d = r.Magnitude();
  const double slack = kPerpendicularCosine * d + settled;
  if (std::abs(r.Dot(su)) > slack * su.Magnitude() || std::abs(r.Dot(sv)) > slack * sv.Magnitude()) return Run::kFailed;
  const double e = su.SquareMagnitude(), g = sv.SquareMagnitude();
  const double a = e + r.Dot(suu), b = su.Dot(sv) + r.Dot(suv), c = g + r.Dot(svv);
  if (!(a > 0.0 && a * c - b * b > kIndependentFraction * e * g)) return Run::kFailed;
  out = Foot{u, v, d};
  return Run::kSettled;
}

std::optional<std::pair<double, double>> SeededSurfaceFoot::foot(const gp_Pnt& p) {
  if (fine_.points.size() == 0) return std::nullopt;
  // A new stamp for this point's downhill ends; when the stamps run out, the old ones go.
  if (++question_ == 0) {
    for (Lattice* l : {&fine_, &coarse_}) std::fill(l->asked.begin(), l->asked.end(), 0);
    question_ = 1;
  }
  // The sample nearest p of both lattices; a coarse one beyond the face's lattice leaves the
  // question to the whole surface's search.
  const std::size_t first = fine_.points.nearest(p);
  const double firstDistance = fine_.points.point(first).Distance(p);
  if (coarse_.points.size() > 0) {
    const std::size_t k = coarse_.points.nearest(p);
    const std::size_t nv = coarse_.vs.size();
    if (coarse_.points.point(k).Distance(p) < firstDistance && !besideDomain(coarse_.us[k / nv], coarse_.vs[k % nv]))
      return std::nullopt;
  }
  std::optional<Foot> best;
  // Newton from sample `k` of `lattice`; false where the question is left to the whole search.
  std::vector<std::pair<const Lattice*, std::size_t>> tried;
  auto start = [&](const Lattice& lattice, std::size_t k) {
    tried.emplace_back(&lattice, k);
    const std::size_t nv = lattice.vs.size();
    const double u = lattice.us[k / nv], v = lattice.vs[k % nv];
    if (&lattice == &coarse_ && besideDomain(u, v)) return true;  // the fine lattice samples there
    Foot found;
    switch (newton(p, u, v, found)) {
      case Run::kSettled:
        if (!best || found.distance < best->distance) best = found;
        return true;
      case Run::kOffTheSurface:
        return true;
      case Run::kFailed:
        return false;
    }
    return false;
  };
  if (!start(fine_, first)) return std::nullopt;
  if (best && !(best->distance <= firstDistance)) return std::nullopt;
  // Every other sample that the nearest foot's cell could have (while there is none, as far as
  // the first sample's distance), followed down to its lattice's nearest sample to p; again
  // wherever a foot farther than the samples looked at so far becomes the nearest.
  for (double looked = -1.0;;) {
    const double distance = best ? best->distance : firstDistance;
    if (!(distance > looked)) break;
    looked = distance;
    std::vector<std::pair<const Lattice*, std::size_t>> seeds;
    for (Lattice* lattice : {&fine_, &coarse_}) {
      if (lattice->points.size() == 0) continue;
      lattice->points.within(p, distance + lattice->longestReach, near_);
      for (const std::size_t k : near_) {
        if (!(lattice->points.point(k).Distance(p) <= distance + lattice->reach[k])) continue;
        const std::pair<const Lattice*, std::size_t> seed{lattice, downhill(*lattice, k, p)};
        if (std::find(tried.begin(), tried.end(), seed) == tried.end() &&
            std::find(seeds.begin(), seeds.end(), seed) == seeds.end())
          seeds.push_back(seed);
      }
    }
    for (const auto& [lattice, k] : seeds)
      if (!start(*lattice, k)) return std::nullopt;
  }
  if (!best) return std::nullopt;
  return std::make_pair(best->u, best->v);
}

}  // namespace platform::workbench
