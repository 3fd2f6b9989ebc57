#pragma once
// The checks of the selection sweep on the OBJ a run wrote: the cage as a quad-only manifold, held
// against the selected faces with the host's evaluators (see selection_sweep.cpp).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zrv_bench {

// A quad whose centre lies within ON_FACE_MM of a selected face lies on that face; the quads of
// a filled hole lie over the hole, farther off. The sweep converts at the default mesh tolerance
// of 0.01 mm, and the follow compensation moves the output cage's vertices a few tolerances at
// most. Every vertex of the raw cage (before follow compensation) lies within ON_FACE_MM of the
// selected faces, or of a face's surface over a hole of it, or of the flat cap over a hole whose
// rim lies flat (however far the faces round it lie: a chamfer's foot 5 mm below the plate whose
// hole it rounds): the raw cage lies on a tessellation
// of the faces a few mesh tolerances off them at most, and its rim on the selection's outline as
// the run samples it (its boundary samples per edge), whose chords stand off a curved edge by
// their sag (0.156 mm for a 73 mm circle in 48 chords): a rim vertex within ON_FACE_MM of those
// chords lies on the outline. Where the run wrote no raw OBJ, the OBJ's vertices may stand off by
// as much as the follow compensation moved them besides.
constexpr double ON_FACE_MM = 0.1;

// Vertices of two bodies' cages this close (cm) are one where the contact rule measures how deep
// the cages meet: the output check's floor for the default tolerance.
constexpr double CONTACT_EPSILON_CM = 1e-7;

// The OBJ check: empty when the cage is a quad-only, consistently oriented 2-manifold (with or
// without a boundary), else what is wrong. `mesh` receives the cage (in the OBJ's millimetres).
std::string obj_fault(const std::filesystem::path& path, zr_vantro_engine::QuadMesh& mesh);

// The cage in the host's centimetres.
zr_vantro_engine::QuadMesh in_cm(zr_vantro_engine::QuadMesh m);

// The cage held against the selected faces: empty when no quad crosses another or itself, every
// quad that lies on a face faces out of the part as the face it lies along does and every vertex of
// the raw cage `mm_raw` lies within `on_face_mm` of the faces or of their outline's chords at the
// run's `outline_samples` boundary samples per edge (none: of the faces), and every selected face under the
// raw cage within `on_face_mm` and `cover_depth_cm` (how far the run measured its cage off its
// faces), else what is wrong. Quads over a hole the run filled
// lie on no face and are not held to a face's normal. A quad is held to its own body's faces
// (where it can be told; else to all). The quads of one body's cages cross wherever they meet;
// those of two bodies' cages that meet where the solids touch cross only where the run's output
// check would refuse them (deeper than `contact_depth_cm`, or one sheet through the other).
std::string on_faces_fault(const zr_vantro_engine::QuadMesh& mm_mesh, const zr_vantro_engine::QuadMesh& mm_raw,
                           double on_face_mm, int outline_samples, double contact_depth_cm, double cover_depth_cm,
                           const std::string& model, const std::string& faces);

// Vertices of the OBJ that lie this close (mm) are one where the sheets check and the meeting-rims
// check weld the cage: a hundredth of the default tolerance, far below the cage's own pitch.
constexpr double WELD_MM = 1e-4;

// What the sheets check and the meeting-rims check measured on a cage: its components as written,
// the sheets the run's log allows (the smooth regions of its grouping line, where it has one, and
// the neck parts kept apart), and its open edges after the weld, with those off the outline.
struct SheetFigures {
  std::size_t components = 0;
  std::optional<std::size_t> groups;
  std::size_t parts_apart = 0;
  std::size_t open_after_weld = 0;
  std::size_t off_outline = 0;
};

// The cage `mm_mesh` (the OBJ as written) held to how its sheets meet: empty when it has no more
// components than smooth regions and neck parts kept apart as the run's `log` counts them, and
// every edge used by one quad after merging the vertices within WELD_MM lies on the outline of
// the selected faces (for a whole closed body: there is no such edge), within `reach_mm`; else
// what is wrong, both checks' faults where both fail. `figures` receives what was measured.
std::string sheets_and_rims_fault(const zr_vantro_engine::QuadMesh& mm_mesh, const std::string& log,
                                  double reach_mm, const std::string& model, const std::string& faces,
                                  SheetFigures& figures);

}  // namespace zrv_bench
