// Conforming junctions between the pieces of one decomposition. The pieces meet on shared item
// records, and the layouts resample every side between two corners on its own (neighbours share a
// side through the identities of its end items), so two pieces meet without a crack only when
// the boundary they share holds the same items and breaks into sides at the same corners in both.
// A fan whose landing item is inserted into a cut that an earlier, finished piece shares breaks
// that rule: the earlier piece has neither the item nor a corner there (a T-junction).
#pragma once

#include <vector>

#include "zr_vantro_engine/decompose.hpp"

namespace zr_vantro_engine {

// Joins the pieces' junctions, distances in 2-D within 1e-9 of the pieces' extent: forced items
// at one point become one record (the first met, piece by piece in loop order) in every loop;
// then every forced item of another piece that lies strictly inside an edge of a piece's loop is
// inserted there, in order along the edge, as a corner of that piece. Returns the number of
// insertions.
long long _insert_junction_items(std::vector<ConvexPiece>& pieces);

// Makes an item that is a corner of one piece a corner of every other piece that shares a loop
// edge with that piece at the item, until nothing changes; corners stay ascending. Returns the
// number of corners added.
long long _share_junction_corners(std::vector<ConvexPiece>& pieces);

}  // namespace zr_vantro_engine
