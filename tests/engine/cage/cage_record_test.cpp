// The cage record: welding of shared items and keyed points, OBJ text, and item-loop sides.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "zr_vantro_engine/item_slice.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zve = zr_vantro_engine;

namespace {

// Each call allocates a new record, so two items with equal coordinates are still two different
// records to the cage.
zve::LoopItemPtr item(double x, double y, double z, bool locked) {
  auto it = std::make_shared<zve::LoopItem>();
  it->p3 = {x, y, z};
  it->locked = locked;
  return it;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id in the name keeps test processes that run side by side from overwriting each
// other's file.
std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("zrv_cage_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace

TEST(QuadCageRecord, SharedItemsAndKeyedPointsWeldIntoOneVertex) {
  zve::QuadMesh m;
  EXPECT_TRUE(m.verts.empty());
  EXPECT_EQ(m.weld_key_count(), 0u);
  EXPECT_EQ(m.pinned_count(), 0u);

  auto a = item(0, 0, 0, true);
  auto b = item(1, 0, 0, false);
  auto b_twin = item(1, 0, 0, false);  // equal contents, another record
  EXPECT_EQ(m.add_item(a), 0);
  EXPECT_EQ(m.add_item(b), 1);
  EXPECT_EQ(m.add_item(a), 0);  // the same record again adds nothing
  EXPECT_EQ(m.add_item(b_twin), 2);
  EXPECT_EQ(m.verts.size(), 3u);
  // Four add_item calls hold three records: the repeated a is not pinned a second time, and b_twin
  // counts although it equals b.
  EXPECT_EQ(m.pinned_count(), 3u);
  EXPECT_EQ(m.locked, (std::vector<bool>{true, false, false}));

  // Keyed points: the first registration wins, position and flag alike.
  EXPECT_EQ(m.add_point({5, 5, 5}, true, std::string("side:7:3")), 3);
  EXPECT_EQ(m.add_point({9, 9, 9}, false, std::string("side:7:3")), 3);
  EXPECT_EQ(m.verts[3], (zve::Vec3{5, 5, 5}));
  EXPECT_TRUE(m.locked[3]);
  // Unkeyed points never merge, also at a position the cage already holds.
  EXPECT_EQ(m.add_point({5, 5, 5}), 4);
  EXPECT_EQ(m.add_point({5, 5, 5}), 5);
  EXPECT_FALSE(m.locked[5]);
  // Three items and one string key make four. The two unkeyed points add vertices 4 and 5 but no
  // key.
  EXPECT_EQ(m.weld_key_count(), 4u);

  // The cage keeps its own copy: moving the item later leaves the vertex.
  a->p3 = {7, 7, 7};
  EXPECT_EQ(m.verts[0], (zve::Vec3{0, 0, 0}));
  // The lookup goes by the record and not by its position, so a is still vertex 0 after its move
  // to (7, 7, 7).
  EXPECT_EQ(m.add_item(a), 0);

  // Quads are stored as given, unchecked.
  m.add_quad(0, 1, 1, 42);
  ASSERT_EQ(m.quads.size(), 1u);
  EXPECT_EQ(m.quads[0], (zve::Quad{0, 1, 1, 42}));
  EXPECT_THROW(m.add_item(nullptr), std::invalid_argument);
}

TEST(QuadCageRecord, HeldItemsStayAliveWhileTheCageLives) {
  zve::QuadMesh m;
  // A weak pointer does not own the record, so once the inner scope drops its own pointer only the
  // cage can keep the item alive.
  std::weak_ptr<zve::LoopItem> watch;
  {
    auto it = item(1, 2, 3, true);
    watch = it;
    m.add_item(it);
  }
  EXPECT_FALSE(watch.expired());
}

TEST(QuadCageObj, WritesHeaderVerticesAndFacesInGeneralFormat) {
  zve::QuadMesh m;
  // The values pin nine significant digits: 12.3456789012 is cut to 12.3456789, and 1.5e9 already
  // switches to an exponent, which it would not do at ten digits. 0.0001 stays in fixed form while
  // 0.00001 becomes 1e-05.
  m.verts = {{0.1, 2.0, -0.0},
             {0.30000000000000004, 12.3456789012, 0.00001},
             {0.0001, 1.5e9, std::numeric_limits<double>::infinity()},
             {-std::numeric_limits<double>::infinity(), std::nan(""), -3.25}};
  m.locked.assign(4, false);
  // Indices count from 0 here and from 1 in the file, so {4, 4, 5, 6} becomes "f 5 5 6 7". It
  // repeats a corner and points past the four vertices, and is written all the same.
  m.quads = {{0, 1, 2, 3}, {4, 4, 5, 6}};
  const auto path = temp_file("a.obj");
  m.write_obj(path.string());
  EXPECT_EQ(read_text(path),
            "# ZR Vantro Geometry Engine 5.41\n"
            "v 0.1 2 -0\n"
            "v 0.3 12.3456789 1e-05\n"
            "v 0.0001 1.5e+09 inf\n"
            "v -inf nan -3.25\n"
            "f 1 2 3 4\n"
            "f 5 5 6 7\n");
  // A second write replaces the first; scale multiplies every coordinate.
  m.verts.resize(1);
  m.quads.clear();
  m.write_obj(path.string(), 10.0);
  EXPECT_EQ(read_text(path), "# ZR Vantro Geometry Engine 5.41\nv 1 20 -0\n");

  zve::QuadMesh empty;
  empty.write_obj(path.string());
  EXPECT_EQ(read_text(path), "# ZR Vantro Geometry Engine 5.41\n");
  std::filesystem::remove(path);

  // A path that can't be opened must raise an error, of whatever type, and not lose the output
  // silently.
  EXPECT_ANY_THROW(m.write_obj((std::filesystem::temp_directory_path() / "no_such_dir_zrv" / "x.obj").string()));
}

TEST(ItemLoopSlicing, SidesWalkForwardAndShareTheLoopsRecords) {
  zve::ItemLoop loop;
  // The x coordinate equals the loop index, so places() can read back which records a side holds.
  for (int i = 0; i < 5; ++i) loop.push_back(item(i, 0, 0, true));
  auto places = [&](const zve::ItemLoop& side) {
    std::vector<int> out;
    for (const auto& it : side) out.push_back(static_cast<int>(it->p3[0]));
    return out;
  };
  struct Case {
    int i0, i1;
    std::vector<int> expect;
  };
  // Both ends belong to the side. From 3 to 1 the walk wraps past the end as 3, 4, 0, 1; equal
  // ends give one item and not a full turn; 2 to 1 covers the whole loop.
  const Case cases[] = {{1, 3, {1, 2, 3}},       {3, 1, {3, 4, 0, 1}},   {2, 2, {2}},
                        {0, 4, {0, 1, 2, 3, 4}}, {2, 1, {2, 3, 4, 0, 1}}};
  for (const auto& c : cases) EXPECT_EQ(places(zve::_slice_items(loop, c.i0, c.i1)), c.expect) << c.i0 << "," << c.i1;

  auto side = zve::_slice_items(loop, 3, 4);
  side[0]->forced = true;  // the same record as the loop's
  EXPECT_TRUE(loop[3]->forced);
  EXPECT_EQ(side[1].get(), loop[4].get());

  zve::ItemLoop one{item(9, 0, 0, false)};
  EXPECT_EQ(zve::_slice_items(one, 0, 0).size(), 1u);

  // With five items the valid indices are 0 to 4, so 5 is the first one refused, at either end.
  for (auto [i0, i1] : {std::pair{-1, 2}, std::pair{0, 5}, std::pair{5, 0}}) {
    try {
      zve::_slice_items(loop, i0, i1);
      ADD_FAILURE() << "no error for " << i0 << "," << i1;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "invalid side slice indices");
    }
  }
  // An empty loop has no valid index, so even 0, 0 is refused.
  EXPECT_THROW(zve::_slice_items(zve::ItemLoop{}, 0, 0), std::runtime_error);
}
