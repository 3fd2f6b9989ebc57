#pragma once
// Whether the workbench's face and body queries keep what they derive from a shape alone.
//
// On (the default), each face of a body keeps its kernel query objects and answers (its surface
// and parameter box, its trim classifiers, the projector onto its surface and the points it
// projected, its point on the face, its box and area) and each solid body its containment
// answers, for as long as the body keeps its shape: an edit that gives the body a new shape
// starts its body answers afresh, while a face the edit leaves as it was keeps its own. Off,
// every query builds them anew (a containment test its own solid classifier too) and the point
// on a face is found by trying every lattice sample: a reference to compare the cached answers
// with and to measure what the caches save. The setting is process-wide.

namespace platform::workbench {

void setQueryCaching(bool on);
bool queryCaching();

// On (the default), a solid's containment answers come from rays wherever a ray decides
// (ray_containment.hpp); off, from the kernel's classifier alone: a reference to compare the
// rays with. The setting is process-wide.
void setRayContainment(bool on);
bool rayContainment();

// On (the default), the parameters of a point on a free-form face come from the foot seeded from
// the face's samples wherever that answers (surface_foot.hpp); off, from the kernel's search over
// the whole surface alone: a reference to compare the seeded feet with and to measure what they
// save. The setting is process-wide.
void setSeededFeet(bool on);
bool seededFeet();

// Sets one of the settings above for the scope's lifetime and then puts the previous one back.
template <bool (*Get)(), void (*Set)(bool)>
class SettingScope {
 public:
  explicit SettingScope(bool on) : previous_(Get()) { Set(on); }
  ~SettingScope() { Set(previous_); }
  SettingScope(const SettingScope&) = delete;
  SettingScope& operator=(const SettingScope&) = delete;

 private:
  bool previous_;
};

using QueryCachingScope = SettingScope<queryCaching, setQueryCaching>;
using SeededFeetScope = SettingScope<seededFeet, setSeededFeet>;

}  // namespace platform::workbench
