#include "zr_vx_core/region/seeded_projection.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/host/newton_foot.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/bit_digest.hpp"

namespace zr_vx_core {

namespace {

// The feet kept as seeds: more than a chord's points, so each point of a sweep finds its own
// foot of the sweep before.
constexpr std::size_t kKeptFeet = 64;
// Newton's answers kept before they are let go all at once.
constexpr std::size_t kKeptAnswers = 16384;

}  // namespace

SeededProjection::SeededProjection(To3d to3d, To2d to2d, Project project, double diag)
    : to3d_(std::move(to3d)), to2d_(std::move(to2d)), project_(std::move(project)),
      near_(SEEDED_FOOT_DIAG_FRACTION * diag), step_(SEEDED_STEP_DIAG_FRACTION * diag),
      settled_(SEEDED_SETTLED_DIAG_FRACTION * diag) {}

SeededProjection::Answer SeededProjection::foot(const Vec3& p) {
  if (near_ > 0.0 && !feet_.empty()) {
    // The kept foot nearest p, the first of equally near ones. A foot is nearer only when its
    // squared distance is smaller, so the root is taken only then.
    const Foot* seed = &feet_.front();
    double seed_sq = _length_squared(_sub(seed->p3, p)), seed_dist = std::sqrt(seed_sq);
    for (const Foot& f : feet_) {
      const double sq = _length_squared(_sub(f.p3, p));
      if (!(sq < seed_sq)) continue;
      const double dist = std::sqrt(sq);
      if (!(dist < seed_dist)) continue;
      seed = &f;
      seed_sq = sq;
      seed_dist = dist;
    }
    Foot found;
    if (newton_once(p, *seed, found)) {
      keep(found);
      ++seeded_;
      return Answer{found.p3, found.p2};
    }
  }
  // The domain's own answer, to3d of to2d; its 2-D point seeds the next ones.
  try {
    const Vec2 x = to2d_(p);
    const Vec3 q = to3d_(x);
    keep(Foot{q, x});
    return Answer{q, x};
  } catch (...) {
    rethrow_interrupt();
  }
  return Answer{project_(p), std::nullopt};
}

// The foot by Newton from `x` in the region's 2-D domain, steps and limits scaled to the
// region's diagonal.
bool SeededProjection::newton(const Vec3& p, const Foot& seed, Foot& out) const {
  const std::optional<NewtonFoot> foot =
      _newton_foot(to3d_, p, seed.p2, NewtonFootSettings{step_, settled_, near_, {}}, &seed.p3);
  if (!foot) return false;
  out = Foot{foot->p3, foot->x};
  return true;
}

std::size_t SeededProjection::AskedHash::operator()(const Asked& a) const noexcept {
  BitDigest d;
  for (const std::uint64_t w : a.bits) d.add(w);
  return static_cast<std::size_t>(d.h);
}

// newton(p, x) as answered before for the same bits of both, else asked now. Newton depends on
// nothing else, so the answer is the same; one that a failure of the host cut short is not kept.
bool SeededProjection::newton_once(const Vec3& p, const Foot& seed, Foot& out) {
  const Vec2& x = seed.p2;
  const Asked asked{{std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
                     std::bit_cast<std::uint64_t>(p[2]), std::bit_cast<std::uint64_t>(x[0]),
                     std::bit_cast<std::uint64_t>(x[1])}};
  if (const auto it = answered_.find(asked); it != answered_.end()) {
    if (it->second.found) out = it->second.foot;
    return it->second.found;
  }
  const std::optional<Settled> settled = absorb_failure(
      [&]() -> std::optional<Settled> {
        Settled s;
        s.found = newton(p, seed, s.foot);
        return s;
      },
      std::optional<Settled>());
  if (!settled) return false;
  if (answered_.size() >= kKeptAnswers) answered_.clear();
  answered_.emplace(asked, *settled);
  if (settled->found) out = settled->foot;
  return settled->found;
}

void SeededProjection::keep(const Foot& f) {
  if (feet_.size() < kKeptFeet) {
    feet_.push_back(f);
  } else {
    feet_[next_] = f;
    next_ = (next_ + 1) % kKeptFeet;
  }
}

std::shared_ptr<SeededProjection> _seeded_projection_of(const RegionPrep& prep, bool searched_only) {
  if (!prep.mapping || !prep.mapping->to3d || !prep.mapping->to2d || !prep.project.fn ||
      prep.domain.mode != kModeExactUV || (searched_only && !prep.domain.searched_surface))
    return nullptr;
  return std::make_shared<SeededProjection>(prep.mapping->to3d, prep.mapping->to2d, prep.project.fn, prep.diag);
}

std::function<Vec3(const Vec3&)> _seeded_normal_at(const std::shared_ptr<SeededProjection>& seeded,
                                                   const RegionPrep& prep) {
  if (!seeded || !prep.normal_at || !prep.domain.normal_at2d) return prep.normal_at;
  return [seeded, at2d = prep.domain.normal_at2d, at3d = prep.normal_at](const Vec3& p) {
    const SeededProjection::Answer foot = seeded->foot(p);
    if (foot.p2)
      if (const std::optional<Vec3> n = at2d(*foot.p2)) return *n;
    return at3d(p);
  };
}

}  // namespace zr_vx_core
