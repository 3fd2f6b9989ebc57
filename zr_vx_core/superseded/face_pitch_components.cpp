/*
 * Groups face plans by a flood fill in which positions in the input are the nodes and a common
 * segment key is a link. Key sets are built once per plan; then the smallest unplaced position
 * seeds a component, which grows until no unplaced plan shares a key with it.
 */
#include "zr_vx_core/superseded/face_pitch_components.hpp"

#include <set>
#include <unordered_set>

#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace zr_vx_core {

std::vector<std::vector<const FaceBlockPlan*>> _face_pitch_components_v17106(
    const std::vector<const FaceBlockPlan*>& plans) {
  std::vector<std::vector<const FaceBlockPlan*>> result;
  std::vector<std::unordered_set<SegmentKey>> key_sets;
  key_sets.reserve(plans.size());
  for (const FaceBlockPlan* plan : plans) {
    std::unordered_set<SegmentKey> keys;
    for (const auto& side : _plan_sides(*plan)) keys.insert(side.begin(), side.end());
    key_sets.push_back(std::move(keys));
  }
  std::set<std::size_t> unseen;
  for (std::size_t i = 0; i < plans.size(); ++i) unseen.insert(i);
  while (!unseen.empty()) {
    const std::size_t seed = *unseen.begin();
    unseen.erase(unseen.begin());
    std::vector<std::size_t> pending{seed};
    std::set<std::size_t> indices;
    std::unordered_set<SegmentKey> component_keys;
    while (!pending.empty()) {
      const std::size_t current = pending.back();
      pending.pop_back();
      indices.insert(current);
      // The key set only grows, so links carry over: with keys {a, b}, {b, c} and {c, d}, the
      // first plan brings in the second through b, and that one the third through c.
      component_keys.insert(key_sets[current].begin(), key_sets[current].end());
      // Every plan still unplaced that shares a key with the component grown so far.
      std::vector<std::size_t> neighbours;
      for (std::size_t other : unseen) {
        for (const SegmentKey& k : key_sets[other]) {
          if (component_keys.count(k)) {
            neighbours.push_back(other);
            break;
          }
        }
      }
      // Erasing waits until the scan has ended, as it would invalidate the iterator of the loop
      // over `unseen`. Leaving `unseen` here also keeps a plan from being queued twice.
      for (std::size_t n : neighbours) {
        unseen.erase(n);
        pending.push_back(n);
      }
    }
    std::vector<const FaceBlockPlan*> component;
    for (std::size_t i : indices) component.push_back(plans[i]);
    result.push_back(std::move(component));
  }
  return result;
}

std::vector<std::vector<const FaceBlockPlan*>> _face_pitch_components_v17106(const std::vector<FaceBlockPlan>& plans) {
  std::vector<const FaceBlockPlan*> refs;
  refs.reserve(plans.size());
  // The result points into the caller's vector and is valid only while that vector lives and is
  // not reallocated.
  for (const FaceBlockPlan& plan : plans) refs.push_back(&plan);
  return _face_pitch_components_v17106(refs);
}

}  // namespace zr_vx_core
