#pragma once
// The questions that guard a split at a neck: the cut key under which answers are remembered,
// the OK/Cancel confirmation of one neck, the region-number grammar and the part selection box.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

// The identity of one proposed cut: its first, middle and last points rounded to 5 decimals
// (whichever end is smaller first, so a cut and its reverse share the key), or its label when
// it has fewer than two points.
struct NeckCutKey {
  bool geometric = false;
  std::array<Vec3, 3> points{};  // geometric keys
  std::string label;             // label keys ("unlabeled" for an empty label)
  auto operator<=>(const NeckCutKey&) const = default;
  // A text that tells keys apart exactly, used as the key of the answer maps.
  std::string text() const;
};

// For an even number of points the middle is the mean of points n/2 - 1 and n/2, the same
// point read from either end.
NeckCutKey _neck_cut_cache_key_v1754(const std::vector<Vec3>& points, const std::string& label = "");

// Confirms the neck that `preflight` found in the region: an answer already given for the same
// cut is reused (logged, no box); otherwise the cut is drawn, the OK/Cancel box is shown and
// the preview cleared again. Answers true; raises OperationCancelled unless OK.
bool _ask_split_at_neck_v52(const RegionPrep& prep, const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
                            const std::string& label = "");

// The 0-based part indices named by `value` ("1", "1,3", "1-3", "all", ...) among `count` parts,
// ascending and distinct. Raises std::invalid_argument with the no-number or out-of-range text,
// or with the reader's text for a token that is no integer. Every range end is checked against
// 1 .. count before any range is expanded.
std::vector<std::int64_t> _parse_neck_region_numbers_v52(const std::optional<std::string>& value, std::int64_t count);

// Orders `parts` largest first (by the area of their 2-D outline, else by their perimeter), in
// place, with `part_metadata` when given: the order the part box numbers them in. Raises
// std::runtime_error for metadata of another length.
void order_neck_parts_largest_first(std::vector<zr_vantro_engine::WaistPart>& parts,
                                    std::vector<zr_vantro_engine::WaistLineage>* part_metadata = nullptr);

// Orders `parts` largest first (in place, with `part_metadata` when given), draws each outline in
// its palette colour and asks for the part numbers to convert, four times at most. Answers the
// chosen 0-based indices into the reordered list; raises OperationCancelled on cancel or after
// four invalid answers, std::runtime_error for metadata of another length.
std::vector<std::int64_t> _select_neck_parts_v52(std::vector<zr_vantro_engine::WaistPart>& parts,
                                                 const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
                                                 const std::string& label,
                                                 std::vector<zr_vantro_engine::WaistLineage>* part_metadata = nullptr);

// "-" without a positive width, "{:.2f} mm" for one, else "{:.2f}–{:.2f} mm" of the smallest and
// the largest (widths in cm, shown in mm).
std::string _neck_cut_width_text_v1757(const std::vector<double>& widths_cm);

// Confirms every drawable cut (two points or more) of one component in one box. Answers false
// when no cut is drawable, the remembered answer when every cut's key holds the same one, else
// true after OK (remembered under every cut's key); raises OperationCancelled unless OK. `prep`
// is not read.
bool _ask_split_batch_v1757(const RegionPrep* prep, const std::vector<zr_vantro_engine::WaistCut>& cuts,
                            const std::vector<zr_vantro_engine::WaistPart>& parts, const std::string& label = "");

// Asks whether to go on without a split when only an ambiguous narrow section (`diagnostic`)
// remains: draws its reference line in yellow, asks every time, logs the decision. Answers true;
// raises OperationCancelled unless OK.
bool _confirm_no_clear_neck_v1767(const RegionPrep& prep,
                                  const std::optional<zr_vantro_engine::NeckPreflight>& diagnostic,
                                  const std::string& label = "");

// Asks whether the drawable cuts are the complete cut set when there are two or more (true at
// once otherwise); asks every time, logs the decision. Answers true; raises OperationCancelled
// unless OK. `prep` is not read.
bool _confirm_multi_neck_coverage_v1767(const RegionPrep* prep, const std::vector<zr_vantro_engine::WaistCut>& cuts,
                                        const std::vector<zr_vantro_engine::WaistPart>& parts,
                                        const std::string& label = "");

}  // namespace zr_vx_core
