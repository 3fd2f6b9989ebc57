/*
 * Builds the command's dialog when the host raises its created event. notify clears what an
 * earlier dialog left in the shared state, settles language and engine, makes two tabs and has
 * add_basic_inputs and add_advanced_inputs fill them. Once the inputs exist it checks them,
 * connects the input-changed, execute, validate and destroy handlers, and sets the starting state.
 * The small builders throw HostError when the host returns no control, and notify catches that,
 * logs it and shows a message; tooltips and other extras go through absorb_failure instead.
 */
#include "zr_vx_core/command/created_handler.hpp"

#include "zr_vx_core/command/destroy_handler.hpp"
#include "zr_vx_core/command/dialog_settings.hpp"
#include "zr_vx_core/command/execute_handler.hpp"
#include "zr_vx_core/command/input_changed_handler.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/command/validate_handler.hpp"
#include "zr_vx_core/neck/dialog_controls.hpp"
#include "zr_vx_core/neck/neck_flow_gate.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;
using InputsPtr = Ptr<platform::CommandInputs>;

Ptr<platform::BoolValueCommandInput> check_box(const InputsPtr& in, const char* id, const std::string& label,
                                               bool value) {
  // The true argument makes the host draw a check box; the same call with false, as in button,
  // draws a push button. The empty string means no icon folder.
  auto box = in->addBoolValueInput(id, label, true, "", value);
  if (!box) throw platform::HostError(std::string("the input ") + id + " could not be created");
  return box;
}

Ptr<platform::BoolValueCommandInput> button(const InputsPtr& in, const char* id, const std::string& label) {
  // A push button has no lasting value of its own, so it starts as false and a click reaches the
  // code through the input-changed event.
  auto b = in->addBoolValueInput(id, label, false, "", false);
  if (!b) throw platform::HostError(std::string("the input ") + id + " could not be created");
  return b;
}

Ptr<platform::ValueCommandInput> length(const InputsPtr& in, const char* id, const std::string& label,
                                        const char* expression) {
  // The default is passed as text with its unit because the host keeps lengths in centimetres. The
  // text "0.01 mm" stays 0.01 mm, while a plain number 0.01 would be taken as 0.01 cm, which is
  // 0.1 mm.
  auto v = in->addValueInput(id, label, "mm", platform::ValueInput::createByString(expression));
  if (!v) throw platform::HostError(std::string("the input ") + id + " could not be created");
  return v;
}

Ptr<platform::IntegerSpinnerCommandInput> spinner(const InputsPtr& in, const char* id, const std::string& label,
                                                  int min, int max, int step, int value) {
  // The host keeps the value between min and max, both included. For uDiv that means 2 to 300 in
  // steps of 1, starting at 24.
  auto s = in->addIntegerSpinnerCommandInput(id, label, min, max, step, value);
  if (!s) throw platform::HostError(std::string("the input ") + id + " could not be created");
  return s;
}

Ptr<platform::TextBoxCommandInput> text_box(const InputsPtr& in, const char* id, const std::string& label,
                                            const std::string& text, int rows) {
  // The last argument makes the box read-only, so it shows text and takes none from the user.
  auto t = in->addTextBoxCommandInput(id, label, text, rows, true);
  if (!t) throw platform::HostError(std::string("the input ") + id + " could not be created");
  // Full width is only a matter of layout, so it is set apart from the creation check above and
  // does not throw HostError here.
  absorb_failure([&] { t->isFullWidth(true); });
  return t;
}

Ptr<platform::DropDownCommandInput> drop_down(const InputsPtr& in, const char* id, const std::string& label,
                                              const std::vector<std::string>& items) {
  auto d = in->addDropDownCommandInput(id, label, platform::DropDownStyles::TextListDropDownStyle);
  if (!d) throw platform::HostError(std::string("the input ") + id + " could not be created");
  auto list = d->listItems();
  if (!list) throw platform::HostError(std::string("the input ") + id + " has no item list");
  // The first item is added as the selected one, so the order of the list passed in also decides
  // the default. For outputMode that is the Form conversion. A drop-down that must start on
  // another entry cannot be built with this helper.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!list->add(items[i], i == 0, "")) throw platform::HostError(std::string("the input ") + id + " refused an item");
  return d;
}

// Connects a handler to one of the command's events and keeps it alive for the add-in's life.
template <class Event, class Handler>
void connect(const Ptr<Event>& event, const std::shared_ptr<Handler>& handler, const char* name) {
  // A null event is caught before add is called on it. Both a null event and a refused handler
  // throw, because a dialog without one of its handlers would open but not react.
  if (!event || !event->add(handler))
    throw platform::HostError(std::string("the ") + name + " handler could not be connected");
  // Stored only after the host has accepted the handler, so one that was refused is released when
  // the caller's pointer goes.
  state()._handlers.push_back(handler);
}

void hide(const Ptr<platform::CommandInput>& input) {
  // Goes through absorb_failure, in contrast to disable: a control that stays visible is untidy,
  // but its value is unchanged.
  absorb_failure([&] { input->isVisible(false); });
}

void disable(const Ptr<platform::CommandInput>& input) {
  // A refusal ends the creation of the dialog, since the workflow relies on these controls being
  // locked at the start. The pointer is used without a check, so pass only an input that has
  // already been created.
  if (!input->isEnabled(false)) throw platform::HostError("the input " + input->id() + " could not be disabled");
}

// The Basic tab: faces, the neck workflow's buttons and chooser, the mesh tolerance.
void add_basic_inputs(const InputsPtr& in) {
  auto faces = in->addSelectionInput(
      "faces", _tr("対象面", "Faces"),
      _tr("T-splineへ変換するトリムBRep面を選択してください。",
          "Select the trimmed BRep faces to convert to editable T-spline geometry."));
  // The filter limits picking to faces. The limits (1, 0) ask for at least one face and set no
  // maximum, because the host reads a maximum of 0 as unlimited.
  if (!faces) throw platform::HostError("the input faces could not be created");
  if (!faces->addSelectionFilter("Faces")) throw platform::HostError("the face filter was refused");
  if (!faces->setSelectionLimits(1, 0)) throw platform::HostError("the selection limits were refused");

  // Kept as a hidden input so that the state travels with the dialog and can be looked up by id
  // like the visible inputs. It starts as false because no face has been picked yet.
  hide(check_box(in, "targetSelectionConfirmed", _tr("内部状態：対象面確定", "Internal state: target faces confirmed"),
                 false));

  auto calculate =
      button(in, "calculateNeckPreview", _tr("① 分割位置を計算・表示", "1. Calculate and show split positions"));
  // Locked at the start, when the dialog has no selected face to calculate from.
  disable(calculate);
  _focus_neck_selection_stage_v1776(faces, nullptr, "faces");

  // The first entry is preselected, so unless the user changes it only the chosen region is
  // converted.
  drop_down(in, "multiNeckScope", _tr("複数くびれ：変換範囲", "Multiple necks: conversion scope"),
            {_tr("選択した1領域のみ", "Chosen region only"),
             _tr("全領域を変換（接続成分ごとに1 Body）", "Convert all regions (one body per connected component)")});

  auto chooser = _add_region_choice_input_v1791(
      in, _tr("② 残す領域を選択（複数くびれ・部分変換時）",
              "2. Choose the region to keep (multiple necks, partial conversion)"));
  // No candidate regions are known before the split positions have been calculated, so the chooser
  // holds just this placeholder and is then disabled.
  _region_choice_add_item_v1791(chooser, _tr("未選択", "Not selected"), true);
  disable(chooser);
  absorb_failure([&] {
    chooser->tooltip(_tr(
        "「① 分割位置を計算・表示」を「はい」で承認すると、候補領域が番号・外周色・面積で一覧されます。番号を選ぶとその領域だけを太線で強調して再描画するため、どれがどれか分からなくても順に選んで画面で確認できます。",
        "Accepting step 1 with Yes lists every candidate region by number, outline colour and area. Choosing a "
        "number redraws that one region with a heavy outline, so the regions can be identified by trying them in "
        "turn."));
  });

  // Unlike targetSelectionConfirmed, this hidden box starts as true, so confirmation of the
  // calculated split is required from the outset.
  hide(check_box(in, "confirmNeckSplit",
                 _tr("内部状態：計算結果の確認を必須化", "Internal state: calculation confirmation required"), true));

  text_box(in, "neckPreviewStatus", _tr("進行状態", "Progress"),
           _tr("対象面を1枚以上選択し、「① 分割位置を計算・表示」を押してください。\n計算前は領域選択とOKを使用できません。",
               "Select one or more target faces, then press \"1. Calculate and show split positions\".\nRegion "
               "picking and OK remain disabled until calculation."),
           3);

  length(in, "boundaryDivTol", _tr("メッシュトレランス", "Mesh tolerance"), "0.01 mm");

  auto block_loop = check_box(
      in, "useBlockLoop",
      _tr("共有BRepエッジの節点位置・頂点IDを同期（常時ON）",
          "Synchronize shared BRep-edge node positions and vertex IDs (always on)"),
      true);
  // Locked as well as hidden: disable throws on a refusal, so even if hiding fails the user cannot
  // switch the option off.
  disable(block_loop);
  hide(block_loop);

  auto unify = check_box(in, "unifyTargetCell",
                         _tr("面別トレランスセルを使用（常時ON）", "Use per-face tolerance cells (always on)"), false);
  disable(unify);
  hide(unify);

  auto keep = check_box(in, "keepSourceSolid", _tr("元ソリッドを残す", "Keep the source solid"), false);
  absorb_failure([&] {
    keep->tooltip(_tr("変換前のソリッドを非表示のコピーとして保存します。",
                      "Keeps a hidden copy of the solid before conversion."));
  });

  // Starts disabled because a new dialog holds no calculation to discard.
  disable(button(in, "resetNeckPreview",
                 _tr("対象面を選び直す／計算を破棄", "Reselect target faces / discard calculation")));

  text_box(
      in, "basicNote", _tr("説明", "Workflow"),
      _tr("1. 変換する面を選択します。\n2. 「① 分割位置を計算・表示」を押し、表示された範囲を確認します。\n3. "
          "複数領域の一部だけを変換する場合は、「② 残す領域」を選択します。\n4. "
          "「③ Form変換を実行」を押します。\n通常は初期値のまま使用できます。必要な場合だけ詳細設定を変更してください。",
          "1. Select the faces to convert.\n2. Press \"1. Calculate and show split positions\" and confirm the "
          "preview.\n3. For a partial conversion with multiple regions, choose the region to keep.\n4. Press \"3. "
          "Convert and open Form\".\nThe default settings are suitable for normal use. Change Advanced settings "
          "only when needed."),
      5);
}

// The Advanced settings tab: density method, limits, output and source treatment.
void add_advanced_inputs(const InputsPtr& in) {
  // Built by hand because the second entry is the preselected one, while drop_down selects the
  // first. The entries are added in the order of the numbers given to
  // _boundary_div_mode_label_v1779, so position 0 carries label 0 and position 1 carries label 1.
  auto mode = in->addDropDownCommandInput("boundaryDivMode", _tr("メッシュ密度の決め方", "Mesh density method"),
                                          platform::DropDownStyles::TextListDropDownStyle);
  if (!mode) throw platform::HostError("the input boundaryDivMode could not be created");
  auto mode_items = mode->listItems();
  if (!mode_items || !mode_items->add(_boundary_div_mode_label_v1779(0), false, "") ||
      !mode_items->add(_boundary_div_mode_label_v1779(1), true, ""))
    throw platform::HostError("the input boundaryDivMode refused an item");

  spinner(in, "uDiv", _tr("U方向の分割数", "U divisions"), 2, 300, 1, 24);
  spinner(in, "vDiv", _tr("V方向の分割数", "V divisions"), 2, 300, 1, 24);
  // The two length limits start in different states: the minimum is active at 1 mm, and the
  // maximum is off because 0 disables it.
  length(in, "minElementLen", _tr("最小要素長（0=無効）", "Minimum element length (0 = off)"), "1 mm");
  length(in, "maxElementLen", _tr("最大要素長（0=無効）", "Maximum element length (0 = off)"), "0 mm");
  spinner(in, "edgeSamples", _tr("境界の評価点数", "Boundary samples"), 4, 240, 1, 48);
  check_box(in, "autoFormFinish", _tr("変換後にFormを開く", "Open Form after conversion"), true);
  drop_down(in, "outputMode", _tr("出力形式", "Output format"),
            {_tr("Formへ変換して編集を開始", "Convert and open Form"),
             _tr("Quad Meshとして出力", "Output as a Quad MeshBody"),
             _tr("Fusionのメッシュ変換画面を開く", "Open Fusion Convert Mesh"),
             _tr("OBJファイルを書き出す", "Export an OBJ file")});
  check_box(in, "legacyRemoval", _tr("互換用の面除去方式を使用", "Use the compatibility face-removal method"), false);
  check_box(in, "blockAnalysis", _tr("サポート用の詳細ログを記録", "Record detailed support information"), false);
  check_box(in, "separateSurfaceTolerance",
            _tr("面形状のトレランスを個別に指定", "Specify a separate surface tolerance"), false);
  // Starts locked to match separateSurfaceTolerance above, which starts unchecked. Change one
  // default and the other must follow, as must the starting state set in notify.
  disable(length(in, "fitTol", _tr("面形状のトレランス", "Surface tolerance"), "0.001 mm"));
  auto boundary_fit = length(in, "boundaryFitTol", _tr("外形のトレランス", "Boundary tolerance"), "0.05 mm");
  absorb_failure([&] {
    boundary_fit->tooltip(_tr(
        "トレランス法では基本タブの「メッシュトレランス」が外形追従許容差そのものになります。この欄はその値を表示するだけで、分割数には独立して影響しません。",
        "In tolerance mode the Basic tab mesh tolerance IS the boundary fit tolerance. This field only mirrors it "
        "and does not influence the division counts on its own."));
  });
  spinner(in, "boundaryAutoMaxDiv", _tr("外形の自動分割上限", "Automatic boundary division limit"), 8, 1024, 8, 1024);
  // The default 0 means no limit. With a step of 500 the first limit reached from there is 500
  // quads, and the largest is 100000.
  spinner(in, "autoTsplineQuadLimit",
          _tr("自動変換のQuad上限（0=無制限）", "Automatic conversion Quad limit (0 = unlimited)"), 0, 100000, 500, 0);
  spinner(in, "maxFaceDiv",
          _tr("1エッジあたりの分割上限（自動調整）", "Division limit per edge (automatically adjusted)"), 8, 1024, 32,
          512);
  length(in, "weldTol", _tr("頂点結合許容差", "Vertex weld tolerance"), "0 mm");
  length(in, "stitchTol", _tr("取り外した元面の結合許容差", "Source-surface stitch tolerance"), "0.05 mm");
  // Here too 0 means unlimited, but the limit is active by default at 1000 faces.
  spinner(in, "brepFaceLimit", _tr("Form変換の面数上限（0=無制限）", "Form conversion face limit (0 = unlimited)"), 0,
          100000, 100, 1000);
  check_box(in, "regionMode", _tr("複雑な外形を自動処理", "Automatically process complex outlines"), true);
  check_box(in, "lockInternalSeams", _tr("必要に応じて内部の継ぎ目を固定", "Lock internal seams when needed"), false);
  length(in, "internalSeamLockTol",
         _tr("内部継ぎ目の固定許容差（0=自動）", "Internal seam-lock tolerance (0 = automatic)"), "0 mm");
  spinner(in, "relaxIters", _tr("面上スムージング回数（0=無効）", "Surface smoothing iterations (0 = off)"), 0, 500, 10,
          30);
  check_box(in, "surfaceFollowComp", _tr("T-splineの形状追従を補正", "Compensate T-spline shape following"), true);
  check_box(in, "openMergeDialog",
            _tr("Form変換後に「エッジを結合」を開く", "Open Merge Edge after Form conversion"), false);
  check_box(in, "openInternalFreezeCommand", _tr("Form変換後に「固定」を開く", "Open Freeze after Form conversion"),
            false);
  // Millimetres come first and are therefore the default unit.
  drop_down(in, "objUnit", _tr("OBJ単位", "OBJ units"),
            {_tr("ミリメートル (mm)", "Millimeters (mm)"), _tr("センチメートル (cm)", "Centimeters (cm)")});
  check_box(in, "useUnstitch",
            _tr("変換部分を元ソリッドから取り外す", "Remove the converted area from the source solid"), true);
  check_box(in, "fallbackExtractDelete",
            _tr("面除去に失敗した場合は別方式で再試行", "Retry with another method if face removal fails"), true);
  check_box(in, "stitchDetachedSurfaces",
            _tr("取り外した元面を結合して非表示", "Stitch and hide detached source faces"), true);
  check_box(in, "showDetachedSurfaces", _tr("取り外した元面を表示", "Show detached source faces"), false);
  check_box(in, "allowMeshBBox",
            _tr("境界取得が難しい面の互換処理を許可", "Allow compatibility processing for difficult boundaries"),
            false);
  check_box(in, "abortOnQuadFailure",
            _tr("Quad生成できない面があれば元形状を変更しない", "Keep the source unchanged if any Quad build fails"),
            true);
  text_box(in, "note", _tr("ご注意", "Important"),
           _tr("通常は初期値のまま使用できます。\n最小要素長はメッシュの過密化を抑え、最大要素長は平面などが粗くなりすぎることを防ぎます。\n"
               "出力形式を変更すると、Form変換前のQuad "
               "Mesh確認やOBJ書き出しができます。\n変換結果は元形状の近似です。使用前に外形、面品質、接続状態および必要な寸法を確認してください。",
               "The default values are suitable for normal use.\nMinimum element length limits excessive density; "
               "maximum element length prevents flat areas from becoming too coarse.\nUse Output format to inspect "
               "the Quad Mesh before Form conversion or to export OBJ.\nThe converted result approximates the "
               "source. Verify its outline, surface quality, connectivity, and required dimensions before use."),
           7);
}

}  // namespace

// Runs as a host callback, so standard exceptions are turned into a log entry and a message
// instead of passing into the host. The resets come first so that nothing built later sees values
// from the previous dialog.
void CommandCreatedHandler::notify(const platform::Ptr<platform::CommandCreatedEventArgs>& args) {
  try {
    // A new dialog starts with no plan, no busy flag, no recorded split features, no last
    // validate error and no stale self-write marks.
    _reset_dialog_state();
    _clear_self_write_marks_v1782();
    // Preview lines an earlier command left on screen go before the new dialog opens.
    _clear_neck_preview_v52();

    // Missing event arguments give a null command, so one check covers both cases and leads to the
    // catch below.
    auto command = args ? args->command() : nullptr;
    if (!command) throw platform::HostError("the created event carries no command");
    // Keeps the host from offering this command again through its repeat-last-command function.
    if (!command->isRepeatable(false)) throw platform::HostError("the command refused isRepeatable");
    _sync_neck_ok_visibility_v1776(command, std::nullopt, false);
    absorb_failure([&] { command->okButtonText(_tr("③ Form変換を実行", "3. Convert and open Form")); });

    auto root = command->commandInputs();
    if (!root) throw platform::HostError("the command has no inputs");
    // The language is asked once, before any text of the dialog is shown.
    _ensure_language_selected();
    // The dialog is the same whether the engine loads or not; the steps that need it report it.
    _ensure_engine();

    // Without tabs every input sits on the root collection, in the same order.
    InputsPtr basic = root, advanced = root;
    // Tabs are optional. If either one or its child collection cannot be had, the failure stays
    // inside this block and the dialog is built without them.
    try {
      auto basic_tab = root->addTabCommandInput("basicTab", _tr("基本設定", "Basic"));
      auto basic_children = basic_tab ? basic_tab->children() : nullptr;
      if (!basic_children) throw platform::HostError("the Basic tab could not be made");
      auto detail_tab = root->addTabCommandInput("detailTab", _tr("詳細設定", "Advanced settings"));
      auto detail_children = detail_tab ? detail_tab->children() : nullptr;
      if (!detail_children) throw platform::HostError("the Advanced settings tab could not be made");
      // Assigned only when both tabs are usable, so the inputs are never split between a tab and
      // the root collection.
      basic = basic_children;
      advanced = detail_children;
    } catch (...) {
      // The catch-all would also swallow an interrupt, so that case is passed on first and only
      // other failures lead to the layout without tabs.
      rethrow_interrupt();
      basic = advanced = root;
    }

    add_basic_inputs(basic);
    add_advanced_inputs(advanced);

    // Must come after both groups have been added, since it checks the inputs through the root
    // collection. If it throws, the OK line below is not logged and no handler has been connected.
    _validate_neck_input_registry_v1773(root);
    _log("neck input registry v1.7.73: root commandInputs captured / Basic+Advanced planning inputs=OK");
    _sync_density_inputs_enabled_v1778(root);
    // This handler gets the root collection and the command because it works on the open dialog.
    // It is connected once the inputs it may look up exist.
    connect(command->inputChanged(), std::make_shared<BoundaryDivInputHandler>(root, command), "input-changed");

    // Starting state: editable mesh tolerance, the separate surface tolerance off, the face
    // selection focused and an empty, disabled region chooser.
    absorb_failure([&] {
      // The steps share one absorbed block, so an exception in one skips those after it, while the
      // handlers below are still connected. A lookup that finds no input is passed over for the
      // two tolerances.
      if (auto tol = _input_by_id(root, "boundaryDivTol")) tol->isEnabled(true);
      if (auto fit = _input_by_id(root, "fitTol")) fit->isEnabled(false);
      _focus_neck_selection_stage_v1776(platform::cast<platform::SelectionCommandInput>(_input_by_id(root, "faces")),
                                        nullptr, "faces");
      _reset_neck_region_index_v1783(root);
    });

    // The remaining events are connected last, so a failure further up leaves the command without
    // an execute handler.
    connect(command->execute(), std::make_shared<CommandExecuteHandler>(), "execute");
    connect(command->validateInputs(), std::make_shared<ValidateInputsHandler>(root), "validate");
    connect(command->destroy(), std::make_shared<CommandDestroyHandler>(), "destroy");
  } catch (const std::exception& e) {  // interrupt ends here: the host's event
    // Logged before the message box is tried, so the details are kept even when there is no user
    // interface to show them.
    _log("CommandCreated failed:\n" + traceback_text(e));
    if (state()._ui) {
      state()._ui->messageBox(
          _status_message(_tr("コマンド作成に失敗しました。", "Failed to create the command.")), std::string(CMD_NAME));
    }
  }
}

}  // namespace zr_vx_core
