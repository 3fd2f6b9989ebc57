#include "zr_vx_core/neck/waist_memo.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

struct WaistDecompositionMemo {
  struct Entry {
    std::vector<zve::WaistPart> parts;
    std::vector<zve::WaistCut> cuts;
    std::vector<zve::WaistLineage> paths;
    std::vector<zve::WaistDiagnostic> diagnostics;
    zve::WaistDecomposeRun run;
  };
  // By the bytes of everything a decomposition reads.
  std::unordered_map<std::string, Entry> entries;
  std::size_t bytes = 0;  // about what the keys and entries hold
};

namespace {

// A run decomposes a few outlines per region; a session that converts many models without a
// neck calculation between them starts afresh past this much.
constexpr std::size_t kMaxRememberedBytes = std::size_t{64} << 20;

std::size_t held_bytes(const WaistDecompositionMemo::Entry& e) {
  std::size_t points = 0;
  for (const auto& p : e.parts) points += p.points3.size() + (p.points2 ? p.points2->size() : 0);
  for (const auto& c : e.cuts)
    points += c.parent3.size() + c.side_a3.size() + c.side_b3.size() + c.cut_points.size() +
              (c.parent2 ? c.parent2->size() : 0) + (c.side_a2 ? c.side_a2->size() : 0) +
              (c.side_b2 ? c.side_b2->size() : 0);
  return points * sizeof(Vec3) + e.diagnostics.size() * sizeof(zve::WaistDiagnostic);
}

// The key's bytes: each value as it is stored, each sequence after its length, so that two keys
// are equal only when every value is equal to the bit.
class KeyBytes {
 public:
  template <typename T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &v, sizeof(T));
  }
  template <typename T>
  void values(const std::vector<T>& v) {
    value(v.size());
    const std::size_t at = bytes_.size();
    bytes_.resize(at + v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(bytes_.data() + at, v.data(), v.size() * sizeof(T));
  }
  void text(const std::string& s) {
    value(s.size());
    bytes_ += s;
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

std::string decomposition_key(const RegionPrep& prep, bool seeded, const zve::WaistDecomposeOptions& o) {
  KeyBytes k;
  // The domain: the faces and what it was made from.
  k.value(prep.comp_faces.size());
  for (const auto& face : prep.comp_faces) k.text(_entity_token(face));
  k.text(prep.domain.mode);
  k.value(prep.domain.searched_surface);
  k.value(seeded);
  k.value(prep.mesh_tol);
  k.value(prep.diag);
  k.values(prep.loop_pts);
  k.value(prep.inner_loops.size());
  for (const auto& loop : prep.inner_loops) k.values(loop);
  k.value(prep.mapping.has_value());
  if (prep.mapping) k.values(prep.mapping->pts2);
  // The rules and the perimeter's provenance.
  k.value(o.neck_ratio);
  k.value(o.min_region_fraction);
  k.value(o.point_tags.has_value());
  if (o.point_tags) {
    k.value(o.point_tags->size());
    for (const auto& tag : *o.point_tags) {
      k.value(tag.has_value());
      if (tag) {
        k.value(tag->edge_id);
        k.value(tag->face_id);
      }
    }
  }
  k.value(o.interior_edge_pairs.size());
  for (const auto& pair : o.interior_edge_pairs) {
    k.value(pair.first);
    k.value(pair.second);
  }
  k.value(o.interior_edge_tol);
  k.value(o.first_cut_indices.has_value());
  if (o.first_cut_indices) k.values(*o.first_cut_indices);
  return k.take();
}

std::shared_ptr<WaistDecompositionMemo> memo() {
  auto& held = state().WAIST_DECOMPOSITIONS;
  if (!held) held = std::make_shared<WaistDecompositionMemo>();
  return held;
}

// Keeps `made` under `key` in the memo, in place of any entry there, and gives it back.
const WaistDecompositionMemo::Entry& remember(WaistDecompositionMemo& m, std::string key,
                                              WaistDecompositionMemo::Entry made) {
  if (const auto it = m.entries.find(key); it != m.entries.end()) {
    m.bytes -= std::min(m.bytes, it->first.size() + held_bytes(it->second));
    m.entries.erase(it);
  }
  const std::size_t size = key.size() + held_bytes(made);
  if (m.bytes + size > kMaxRememberedBytes) {
    m.entries.clear();
    m.bytes = 0;
  }
  m.bytes += size;
  return m.entries.emplace(std::move(key), std::move(made)).first->second;
}

template <typename T>
void append(std::vector<T>* out, const std::vector<T>& from) {
  if (out) out->insert(out->end(), from.begin(), from.end());
}

// The decomposition's parts, with its other outputs where `options` asks for them.
std::vector<zve::WaistPart> answer(const WaistDecompositionMemo::Entry& e, const zve::WaistDecomposeOptions& options) {
  append(options.cuts_out, e.cuts);
  append(options.part_paths_out, e.paths);
  append(options.diagnostics_out, e.diagnostics);
  if (options.run_out) *options.run_out = e.run;
  return e.parts;
}

}  // namespace

WaistMapping _waist_mapping(const RegionPrep& prep) {
  WaistMapping m;
  if (prep.mapping) {
    m.pts2 = prep.mapping->pts2;
    m.to3d = prep.mapping->to3d;
    m.to2d = prep.mapping->to2d;
  }
  return m;
}

std::vector<zve::WaistPart> _decompose_prepared_region(const RegionPrep& prep, const zve::SurfaceProjectFn& project,
                                                       bool seeded, const zve::WaistDecomposeOptions& options) {
  const WaistMapping m = _waist_mapping(prep);
  if (prep.domain.mode.empty() || prep.comp_faces.empty())
    return zve::decompose_by_waists(prep.loop_pts, m.pts2, m.to3d, m.to2d, project, options);

  std::string key = decomposition_key(prep, seeded, options);
  {
    const std::shared_ptr<WaistDecompositionMemo> held = memo();
    const auto it = held->entries.find(key);
    if (it != held->entries.end() && zve::waist_run_answers(it->second.run, it->second.parts.size(), options))
      return answer(it->second, options);
  }
  WaistDecompositionMemo::Entry made;
  zve::WaistDecomposeOptions o = options;
  o.cuts_out = &made.cuts;
  o.part_paths_out = &made.paths;
  o.diagnostics_out = &made.diagnostics;
  o.run_out = &made.run;
  made.parts = zve::decompose_by_waists(prep.loop_pts, m.pts2, m.to3d, m.to2d, project, o);
  // The memo of the add-in's state now: the projection's host calls may have reset it.
  return answer(remember(*memo(), std::move(key), std::move(made)), options);
}

void _forget_waist_decompositions() { state().WAIST_DECOMPOSITIONS.reset(); }

}  // namespace zr_vx_core
