#pragma once
// One sheet per smooth region: the pieces a region is built of (a patch per face, faces built one
// by one, a ring round a hole) are added to the cage each with vertices of its own, also where
// they take the rim vertices of the pieces before them. Pieces of one region that meet node for
// node are joined here into one sheet, one vertex per node, so that the region becomes one body.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

// What joining the pieces of each region did.
struct SheetsJoined {
  std::size_t regions = 0;           // regions with quads in the cage
  std::size_t pieces = 0;            // their pieces as built (quads joined through shared ids)
  std::size_t sheets = 0;            // their pieces after joining
  std::size_t vertices_merged = 0;   // vertices that became another's
  std::size_t kept_apart = 0;        // pieces that meet another on a node but were not joined to it
  bool raw_aligned = true;           // false: the raw twin does not mirror the cage, nothing was joined
  // Each region left in more than one sheet, with its sheets' items ("Region_008_Face_003", ...).
  std::vector<std::pair<std::string, std::vector<std::string>>> apart;
};

// The region a group label belongs to ("Region_008", "Region_008_Face_003_Part_001", ...), or an
// empty text for a label of no region ("Face_003", the block road's groups).
std::string _region_of_group(const std::string& group);

// The run position of the face a face's own group label names ("Face_012_LEGACY": 11), or no
// value for a label of no one face alone.
std::optional<std::size_t> _face_of_group(const std::string& group);

// The build item a group label names, without a neck split's part ("Region_008_Face_003" for
// "Region_008_Face_003_Part_001"): the parts of one split are kept apart on purpose.
std::string _item_of_group(const std::string& group);

// Joins, region by region, the pieces of `cage` whose vertices coincide (within `tol`, in the
// cage and in its raw twin alike) with another piece's vertices of the same region built as
// another item: the quads of the later piece take the earlier piece's vertex ids, in `cage` and
// in `raw` (null when there is none) alike. A join is made only where the sheet stays a sheet: no
// edge used by more than two quads, no edge walked twice in the same direction (the two pieces
// facing opposite ways), no quad losing a corner, and no seam where the quads on its two sides
// turn by 60 degrees or more (a sharp edge inside what was grouped as one region). Vertices no quad uses any more are dropped and
// the rest renumbered in order, in both cages (a welding map is rebuilt). Nothing is changed when
// `raw` holds quads but does not mirror `cage` (other quads or another vertex count); the caller
// then joins each by its own places. A face's own grid, labelled by the face alone
// ("Face_012_LEGACY"), belongs to the region `region_of_face` names for its run position
// ("Region_003"), where it names one.
SheetsJoined _join_region_sheets(QuadObjBuilder& cage, QuadObjBuilder* raw, double tol,
                                 const std::vector<std::string>& region_of_face = {});

}  // namespace zr_vx_core
