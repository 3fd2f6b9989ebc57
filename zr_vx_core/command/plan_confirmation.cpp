/*
 * Turns the counts of a calculated neck plan into one of three OK/Cancel questions and reports the
 * answer as a plain word. The plan overload only unpacks its counts and hands them to the counts
 * overload, which picks the text, builds the title and shows the box. Nothing here changes the
 * plan or any stored state, so acting on "accepted" or "cancelled" is left to the caller.
 */
#include "zr_vx_core/command/plan_confirmation.hpp"

#include <fmt/format.h>

#include "platform/api/application.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

std::string _confirm_neck_plan_counts_v1772(std::int64_t total_cuts, std::int64_t total_parts,
                                            std::int64_t ambiguous_count) {
  std::string message;
  // Cuts take precedence over ambiguous references: 3 cuts, 4 regions and 2 references show "Split
  // lines: 3 / candidate regions: 4" and do not mention the 2. The format is chosen at run time,
  // hence fmt::runtime; both language texts must keep the same three placeholders, the last of
  // which is filled with empty text.
  if (total_cuts > 0) {
    message = fmt::format(
        fmt::runtime(_tr(
            "分割位置の計算が完了しました。\nオレンジ線が予定する全分割位置、色付き外周が候補領域です。この時点では元形状を変更していません。\n\n分割線: {}本 / 候補領域: {}個{}\n\n表示した分割はこれだけで良いですか？\n\nOK = 分割計画を確定して次の条件へ進む\nキャンセル = 計算を破棄して対象面選択へ戻る",
            "Split-position calculation is complete.\nOrange curves are every planned split and coloured outlines are "
            "candidate regions. The source geometry is still unchanged.\n\nSplit lines: {} / candidate regions: "
            "{}{}\n\nAre these all the required splits?\n\nOK = accept the split plan and advance to the next "
            "gate\nCancel = discard the calculation and return to face selection")),
        total_cuts, total_parts, "");
  } else if (ambiguous_count > 0) {
    // This text and the next one skip fmt, so a placeholder added here would appear literally.
    message = _tr(
        "明確な条件で自動採用できる分割線はありません。\n黄色線は曖昧な近接候補で、自動分割には使いません。この時点では元形状を変更していません。\n\n分割なしで次へ進んで良いですか？\n\nOK = 分割なしを確定してOKを有効化\nキャンセル = 計算を破棄して対象面選択へ戻る",
        "No split satisfies the clear automatic rules.\nThe yellow curve is an ambiguous reference and will not be "
        "used automatically. The source is still unchanged.\n\nContinue without a split?\n\nOK = accept no split "
        "and enable OK\nCancel = discard the calculation and return to face selection");
  } else {
    message = _tr(
        "選択外周に、明確なくびれ分割は必要ないと判定しました。この時点では元形状を変更していません。\n\n分割なしで次へ進んで良いですか？\n\nOK = 分割なしを確定してOKを有効化\nキャンセル = 計算を破棄して対象面選択へ戻る",
        "No clear waist split is required for the selected outline. The source geometry is still unchanged.\n\n"
        "Continue without a split?\n\nOK = accept no split and enable OK\nCancel = discard the calculation and "
        "return to face selection");
  }
  const std::string title =
      _tr("ZR Vantro - 計算結果の確認", "ZR Vantro - Confirm Calculation") + " [" + std::string(BUILD_TAG) + "]";
  // Without an application or user interface there is no answer to return, so this throws instead
  // of passing for a cancel.
  auto app = platform::Application::get();
  auto ui = app ? app->userInterface() : nullptr;
  if (!ui) throw platform::HostError("the host's user interface cannot be reached");
  const auto answer = ui->messageBox(message, title, platform::MessageBoxButtonTypes::OKCancelButtonType,
                                     platform::MessageBoxIconTypes::WarningIconType);
  // Closing the box without OK also ends as "cancelled".
  return answer == platform::DialogResults::DialogOK ? "accepted" : "cancelled";
}

std::string _confirm_calculated_neck_plan_v1772(const NeckPlan* plan) {
  if (!plan) return _confirm_neck_plan_counts_v1772(0, 0, 0);
  return _confirm_neck_plan_counts_v1772(plan->total_cuts, plan->total_parts, plan->ambiguous_count);
}

}  // namespace zr_vx_core
