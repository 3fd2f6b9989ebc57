#pragma once
// The waist decompositions of the run's prepared regions, remembered. The dialog's neck
// calculation decomposes the outline of each candidate region, and the build decomposes it again
// when it splits a face or region of the same faces at its neck (a face built more than once,
// denser, decomposes it once more): the same outline, domain and rules give the same parts, so
// the later ones take the parts, cuts and diagnostics the first one found.
//
// A decomposition is remembered by everything it reads: the region's faces and its domain (the
// outline, the holes and the tolerance the domain was made from, its kind, and whether the seeded
// projection answers it), the perimeter's provenance and the rules. Only a region prepared on
// the host's faces is remembered; one made up without a domain kind is decomposed each time.
#include <optional>
#include <vector>

#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

// The prepared region's 2-D outline and lifts as the waist decomposition takes them: none where
// the region has no mapping.
struct WaistMapping {
  std::optional<std::vector<Vec2>> pts2;
  zr_vantro_engine::To3dFn to3d;
  zr_vantro_engine::To2dFn to2d;
};
WaistMapping _waist_mapping(const RegionPrep& prep);

// zr_vantro_engine::decompose_by_waists of the prepared region's outline (with its 2-D outline
// and lifts where it has a mapping) by `project`, which is the region's own projection, or its
// seeded projection when `seeded`; the options' outputs are filled as the engine fills them.
// A remembered decomposition answers when it was made under the same bounds or under bounds that
// never stopped it and that the asked ones allow (zr_vantro_engine::waist_run_answers).
std::vector<zr_vantro_engine::WaistPart> _decompose_prepared_region(const RegionPrep& prep,
                                                                    const zr_vantro_engine::SurfaceProjectFn& project,
                                                                    bool seeded,
                                                                    const zr_vantro_engine::WaistDecomposeOptions& options);

// Forgets every remembered decomposition (a new neck calculation starts afresh).
void _forget_waist_decompositions();

// The remembered decompositions, for the add-in's state.
struct WaistDecompositionMemo;

}  // namespace zr_vx_core
