#pragma once
// Process-wide state of the add-in: identity constants and ids, host handles, the
// sequences that keep connected host objects alive, the engine handle, the run
// settings' record, the run results, the state of the open dialog and a few caches.
//
// There is one AddinState per loaded add-in, reached through state(). It is created
// when the add-in is loaded (the load steps below) and survives stop and run; tests
// start each case clean with reset_addin_state_for_tests().
#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/events.hpp"
#include "platform/api/toolbar.hpp"
#include "platform/api/ui.hpp"
#include "product_config/product_config.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"
#include "zr_vx_core/shell/tolerances.hpp"

namespace platform {
class CustomGraphicsGroup;
class Feature;
}  // namespace platform

namespace zr_vx_core {

// Identity values and ids of the add-in.
inline constexpr std::string_view BUILD_TAG = "v2.0.1";
inline constexpr std::string_view CMD_ID = "ZR_Vantro_Command_v150";
inline constexpr std::string_view CMD_NAME = "ZR Vantro";
inline constexpr std::string_view CMD_DESC =
    "Convert trimmed Fusion faces into a tolerance-controlled, shared-node Quad/T-spline body, with neck "
    "preflight and virtual four-corner normalization.";
inline constexpr std::string_view TS_EVENT_ID = "ZR_Vantro_DeferredEvent_v100";
inline constexpr std::string_view NECK_REGION_INDEX_ID_V1783 = "neckRegionIndex";
inline constexpr bool NECK_GATE_ENFORCE_V1782 = true;
inline constexpr std::string_view NECK_PREVIEW_ID_V52 = "ZR_VX_NECK_PREVIEW_v52";
// The interior layout the block face grids try first; the engine holds the one value.
inline constexpr std::string_view INTERIOR_LAYOUT_MODE_V1798 = zr_vantro_engine::INTERIOR_LAYOUT_MODE;
inline constexpr std::string_view ZRVX_CTX_CMD_ID = "ZRVXDeferredConvertCtxCommand";

// One colour of the numbered neck regions.
struct PaletteEntry {
  int r, g, b;
  std::string_view name_ja;
  std::string_view name_en;
};

inline constexpr std::array<PaletteEntry, 8> NECK_PALETTE_V52{{
    {0, 210, 105, "緑", "green"},
    {0, 170, 255, "水色", "light blue"},
    {255, 128, 0, "オレンジ", "orange"},
    {255, 80, 200, "ピンク", "pink"},
    {255, 220, 0, "黄", "yellow"},
    {155, 115, 255, "紫", "purple"},
    {255, 80, 80, "赤", "red"},
    {80, 220, 220, "青緑", "teal"},
}};

// The toolbar panels that may take the button, in order of preference, and the older
// panels from which a previous button is removed.
inline constexpr std::array<std::string_view, 12> PANEL_CANDIDATES{
    "SurfaceModifyPanel",      "SurfaceCreatePanel",       "SolidModifyPanel",  "SolidCreatePanel",
    "SolidScriptsAddinsPanel", "SolidScriptsAddInsPanel",  "ScriptsAddinsPanel", "ToolsScriptsAddinsPanel",
    "FusionScriptsAddinsPanel", "SolidUtilityPanel",       "ToolsUtilityPanel", "UtilityPanel",
};
inline constexpr std::array<std::string_view, 8> PANEL_LEGACY{
    "SolidScriptsAddinsPanel",  "SolidScriptsAddInsPanel", "ScriptsAddinsPanel", "ToolsScriptsAddinsPanel",
    "FusionScriptsAddinsPanel", "SolidUtilityPanel",       "ToolsUtilityPanel",  "UtilityPanel",
};

// Records owned by later stages; the state only holds them.
struct NeckPlan;
struct WaistDecompositionMemo;
struct PendingConversion;
struct EngineModule;

// The engine's load outcome: not tried yet, loaded, failed.
enum class EngineLoad { NotTried, Loaded, Failed };

// The last logged validation state (state text, gate verdict, note).
struct ValidateKey {
  std::string state;
  bool gate_ok = false;
  std::string note;
  bool operator==(const ValidateKey&) const = default;
};

struct FormConvertProbe {
  bool created = false;
  bool executed = false;
  std::string type_status = "unknown";
  std::string type_applied;
  std::vector<std::string> applied;
};

struct MeshConvertProbe {
  std::string status = "unknown";
  std::vector<std::string> applied;
};

// One preset hook of the add-in on a host command's created event, and how to disconnect it.
struct NativeHook {
  std::string command_id;
  std::string kind;  // which preset ("mesh_convert", "form_convert")
  std::shared_ptr<void> handler;
  std::function<void()> disconnect;
};

struct AddinState {
  // The add-in's root folder (manifest, resources), fixed at load.
  std::string ADDIN_DIR;
  // The identity component, or no value when it failed to load.
  std::optional<product_config::ProductIdentity> _product;

  // Host handles and held host objects.
  platform::Ptr<platform::Application> _app;
  platform::Ptr<platform::UserInterface> _ui;
  // Every handler connected to a host event; holding it keeps it alive.
  std::vector<std::shared_ptr<void>> _handlers;
  std::vector<platform::Ptr<platform::ToolbarControl>> _ui_controls;

  // The geometry engine: its handle, the outcome of the one load attempt, its error.
  std::shared_ptr<EngineModule> _vx;
  EngineLoad VANTRO_ENGINE_AVAILABLE = EngineLoad::NotTried;
  std::string VANTRO_ENGINE_IMPORT_ERROR;

  // The run settings of the last execution (or neck calculation) as the command layer wrote
  // them: the dialog's memory of the run's choices. A run reads its own settings from its
  // request (RunSettings), never from here.
  RunSettings run_settings;

  // Run results.
  bool BLOCK_CLEAN = false;
  double GLOBAL_TARGET_CELL = 0.0;
  std::shared_ptr<void> BLOCK_RESULT;  // holds no value at every point
  bool LAST_RUN_DAMAGED = false;
  std::vector<std::string> _last_open_body_tokens;
  double LAST_EDGE_DEVIATION_BOUND_CM_V1785 = 0.0;
  double LAST_BOUNDARY_FIT_TOL_CM_V1785 = 0.0;
  std::optional<double> _corner_thresh_override;

  // State of the open dialog.
  std::shared_ptr<NeckPlan> ACTIVE_NECK_PREVIEW_PLAN_V1772;
  // The waist decompositions of the prepared regions since the last neck calculation
  // (neck/waist_memo.hpp): the build splits the regions the calculation planned.
  std::shared_ptr<WaistDecompositionMemo> WAIST_DECOMPOSITIONS;
  bool NECK_CALC_BUSY_V1772 = false;
  std::vector<platform::Ptr<platform::CustomGraphicsGroup>> NECK_PREVIEW_GROUPS_V52;
  std::map<std::string, bool> NECK_SPLIT_ANSWER;
  std::map<std::string, std::string> NECK_PART_SELECTION;  // cut key -> "all"
  // Cut keys whose part box this run was answered with every part: a later build of the same cut
  // (a denser rebuild of the face) takes every part again without asking.
  std::set<std::string> NECK_PARTS_ALL_ANSWERED;
  // The labels of the regions and faces ("Region 3", "Face 7") whose neck this run split, and of
  // those whose parts it took every one of. A build of the selection again with other cells cuts
  // each neck a little apart from the first build's cut, so that the cut keys above miss it;
  // while NECK_ANSWERS_HELD is set, such a build takes the answers given for its label and asks
  // nothing: a neck no box of the run was answered for stops it (NeckAnswerNotHeld).
  std::set<std::string> NECK_SPLIT_LABELS;
  std::set<std::string> NECK_ALL_PARTS_LABELS;
  bool NECK_ANSWERS_HELD = false;
  std::vector<platform::Ptr<platform::Feature>> SOURCE_NECK_SPLIT_FEATURES_V1775;
  std::string LAST_VALIDATE_ERROR_V1775;
  int NECK_SELECTED_REGION_V17106 = 0;
  std::set<std::string> NECK_SELF_WRITE_ECHO_V1782;
  std::optional<ValidateKey> NECK_VALIDATE_LAST_V1782;
  std::optional<std::string> NECK_OK_LAST_STATE_V1777;
  bool NECK_HIGHLIGHT_REPAINT_BUSY_V17106 = false;

  // Deferred conversion and native commands.
  std::shared_ptr<PendingConversion> _ts_pending;
  // Firings of the deferred conversion running now (a firing may run inside another's pump).
  int _ts_firing_depth = 0;
  std::optional<int> TIMELINE_GROUP_START;
  // The last timeline index of the run's group, fixed by the first grouping attempt.
  std::optional<int> TIMELINE_GROUP_END;
  platform::Ptr<platform::ApplicationCommandEventHandler> TIMELINE_GROUP_HANDLER;
  FormConvertProbe _form_convert_probe;
  std::string _form_convert_target = "quad_mesh";
  bool _form_convert_lock_internal_seams = false;
  MeshConvertProbe _mesh_convert_probe;
  std::optional<int> _mesh_convert_forced_index;
  // The preset hooks connected now: at most one per command definition and kind.
  std::vector<NativeHook> _native_hooks;

  // Log file and language.
  std::string LOG_PATH;
  std::optional<std::string> LANG_SAVED;
  bool LOG_FALLBACK_TRIED = false;

  // Test hook: the clock of the log's time stamps (the real clock when empty).
  std::function<std::time_t()> clock_for_tests;
};

// The add-in's one state, loaded on first use.
AddinState& state();

// Runs the load steps again, as a fresh load of the add-in would.
void reset_addin_state_for_tests();

// The folder that holds the add-in's own file.
std::string _own_module_folder();

// The root folder for the add-in whose own file lies in `own_folder`: the environment
// variable ZR_VX_ADDIN_DIR when it names an existing folder, otherwise the folder two
// levels up when it is a "cp..." folder inside "lib", otherwise `own_folder`.
std::string _resolve_addin_dir_from(const std::string& own_folder);
std::string _resolve_addin_dir();

// The dialog's four per-dialog values, reset when the dialog is created or destroyed.
void _reset_dialog_state();

}  // namespace zr_vx_core
