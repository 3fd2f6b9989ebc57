#pragma once
// The accumulator of one output cage: welded vertices, quads in named groups, and the
// quad-cage OBJ file written from it and read back for verification.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zr_vx_core {

// A model-space point in centimetres.
using CagePoint = std::array<double, 3>;
// A weld key: the point's coordinates divided by the weld tolerance, rounded half to even.
using WeldKey = std::array<std::int64_t, 3>;
// Four vertex ids, counted from 1, in winding order.
using QuadIds = std::array<std::int64_t, 4>;
// One quad: the caller's group label and its four ids.
using GroupedQuad = std::pair<std::string, QuadIds>;

// Holds one quad cage of a run.
//
// `vertices` and `quads` are public on purpose: other builders of the cage append to them
// directly. Whoever does so keeps every id of `quads` between 1 and vertices.size(); the
// helpers append_vertex and append_quad do exactly that and check it. Vertices appended
// outside add_vertex never take part in welding.
class QuadObjBuilder {
 public:
  // Vertex at list position k has id k + 1. Never removed, replaced or reordered.
  std::vector<CagePoint> vertices;
  // (group label, four ids) in the order added.
  std::vector<GroupedQuad> quads;
  // Weld key -> id, one entry per vertex that add_vertex created while welding was on.
  std::map<WeldKey, std::int64_t> _map;
  // Weld tolerance in cm; 0.0 means no welding.
  double _tol = 0.0;
  // When true the OBJ file gets one object and group per group label.
  bool preserve_groups = false;

  // The tolerance is the larger of 0.0 and weld_tol_cm: a negative value or a NaN gives 0.0.
  explicit QuadObjBuilder(double weld_tol_cm = 0.0);

  // The weld key of p, or no value when welding is off. Throws std::overflow_error when
  // a coordinate divided by the tolerance does not fit a 64-bit integer.
  std::optional<WeldKey> _key(const CagePoint& p) const;

  // The id of the vertex standing for p: an existing welded vertex of p's cube, or a new
  // vertex holding p as given. A point with a non-finite coordinate is refused with
  // std::invalid_argument and nothing is stored.
  std::int64_t add_vertex(const CagePoint& p);

  // Adds the quads of a grid (rows of points; every row read up to the first row's
  // length) under one group label and returns their number, (rows - 1) x (cols - 1).
  // A grid with fewer than two rows or a first row of fewer than two points adds nothing.
  // A cell that welding collapsed gets four fresh, unwelded vertices of its own.
  // A row shorter than the first throws std::out_of_range when it is reached; vertices
  // added before stay, no quad of the grid is added. A non-finite point is refused with
  // std::invalid_argument before anything is added.
  std::int64_t add_grid(const std::string& group, const std::vector<std::vector<CagePoint>>& grid,
                        bool reverse = false);

  // Appends p as a new vertex without welding and returns its id. A non-finite point is
  // refused with std::invalid_argument.
  std::int64_t append_vertex(const CagePoint& p);
  // Appends a quad whose ids must all lie in 1..vertices.size() (std::out_of_range otherwise).
  void append_quad(const std::string& group, const QuadIds& ids);

  // Writes the cage as an OBJ file (missing folders are created). unit "mm" writes
  // millimetres (coordinates x 10); every other unit writes centimetres. Errors of the
  // file system reach the caller; the builder is not changed.
  // The file is opened never through a symbolic link.
  void write_obj(const std::string& path, const std::string& unit = "mm") const;
  // As write_obj, but the file is made new: FileExistsError (shell/files.hpp) when anything is
  // at `path` already, and nothing is written.
  void create_obj(const std::string& path, const std::string& unit = "mm") const;

 private:
  void write_obj_file(const std::string& path, const std::string& unit, bool create_new) const;
};

// Face lines of an OBJ file counted by corner count: faces = quad + tri + other.
struct ObjFaceCounts {
  std::int64_t faces = 0;
  std::int64_t quad = 0;
  std::int64_t tri = 0;
  std::int64_t other = 0;
  bool operator==(const ObjFaceCounts&) const = default;
};

// Reads an OBJ file back and counts its face lines (lines starting with "f "). A line of
// four corners counts as a quad only when its four vertex indices are integers naming
// four distinct vertices of the file; otherwise it counts in `other`. Throws
// std::system_error when the file cannot be read and std::runtime_error when it is not
// valid UTF-8.
ObjFaceCounts _verify_obj_quad_only(const std::string& path);

// The group name under which a label is written in the grouped layout: every character
// that is not a Unicode letter or numeric character, "_", "-" or "." becomes "_"; an
// empty label, or one that leaves nothing, gives "ZR_Part".
std::string safe_group(const std::string& label);

// One "%.12g" conversion, as in the vertex lines of the OBJ file.
std::string obj_number(double value);

// One new builder per connected component of the cage (quads joined through shared
// vertex ids), in order of first appearance; each has weld tolerance 0.0, preserve_groups
// false, its quads in source order with the groups kept and the ids renumbered by first
// use. An id outside 1..vertices.size() throws std::out_of_range; the source is unchanged.
std::vector<QuadObjBuilder> _split_builder_components_v1796(const QuadObjBuilder& source);

}  // namespace zr_vx_core
