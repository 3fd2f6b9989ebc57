/*
 * Puts planned neck cuts before the user and turns the reply into a decision for the rest of the
 * run. Each question draws coloured lines as a preview, opens a modal box and clears the preview
 * again; Cancel becomes an OperationCancelled exception, not a false result. The single-cut and
 * the batch question share one table of answers in the global state, keyed by the cut's geometry,
 * so a cut agreed to in one is not asked again in the other. Part selection sorts the parts in
 * place before numbering them, so the indices it returns fit only the reordered list. Lengths are
 * held in cm and multiplied by 10 for the mm shown in messages.
 */
#include "zr_vx_core/neck/neck_confirm.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include "platform/api/application.hpp"
#include "platform/api/ui.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

// Fills the placeholders of whichever language's text is in use. Both texts take the same
// arguments in the same order, so a placeholder added to one language must be added to the other.
template <class... A>
std::string tr_format(const char* ja, const char* en, A&&... args) {
  // The text is picked at run time, so fmt cannot check it while compiling; a placeholder that
  // does not fit its argument throws fmt::format_error when the message is built.
  return fmt::format(fmt::runtime(_tr(ja, en)), std::forward<A>(args)...);
}

// The application kept in the shared state comes first; the platform is asked for one only when
// none is kept there.
platform::Ptr<platform::Application> neck_app() {
  return state()._app ? state()._app : platform::Application::get();
}

// Can return null when there is neither a kept interface nor an application. The callers carry
// that null on to the point of asking, where it is raised as a HostError and the preview is
// cleared.
platform::Ptr<platform::UserInterface> neck_ui() {
  if (state()._ui) return state()._ui;
  const auto app = neck_app();
  return app ? app->userInterface() : nullptr;
}

// Refreshes the view and lets the host draw, so that the preview is on screen before a modal
// box; failures are ignored.
void show_preview_now() {
  // Refresh and event handling are absorbed separately, so a failed refresh does not keep the host
  // from processing its pending drawing.
  absorb_failure([] {
    if (const auto vp = neck_app()->activeViewport()) vp->refresh();
  });
  absorb_failure([] { neck_app()->doEvents(); });
}

// The labelled first line of a confirmation's message ("" for no label).
std::string label_line(const std::string& label) { return label.empty() ? "" : label + "\n"; }

// Shows the OK/Cancel warning box titled `title` [BUILD_TAG], clearing the preview right after it
// whatever happens; answers whether the user chose OK. A failure of the box passes through.
bool ask_ok_cancel(const platform::Ptr<platform::UserInterface>& ui, const platform::Ptr<platform::Design>& design,
                   const std::string& message, const std::string& title) {
  platform::DialogResults result = platform::DialogResults::DialogCancel;
  try {
    // Thrown inside the try block so that a missing interface also goes through the handler that
    // clears the preview.
    if (!ui) throw platform::HostError("no user interface");
    result = ui->messageBox(message, title + " [" + std::string(BUILD_TAG) + "]",
                            platform::MessageBoxButtonTypes::OKCancelButtonType,
                            platform::MessageBoxIconTypes::WarningIconType);
  } catch (...) {
    _clear_neck_preview_v52(design);
    throw;
  }
  _clear_neck_preview_v52(design);
  // A result other than OK, such as closing the box, counts as a refusal.
  return result == platform::DialogResults::DialogOK;
}

// The cuts that can be drawn: at least two points.
std::vector<const zr_vantro_engine::WaistCut*> usable_cuts(const std::vector<zr_vantro_engine::WaistCut>& cuts) {
  // The result points into the caller's vector, so it is valid only while that vector lives and is
  // not resized.
  std::vector<const zr_vantro_engine::WaistCut*> out;
  for (const auto& cut : cuts)
    if (cut.cut_points.size() >= 2) out.push_back(&cut);
  return out;
}

// Clears the preview, draws every usable cut in orange and puts it on screen.
void draw_cuts_now(const platform::Ptr<platform::Design>& design,
                   const std::vector<const zr_vantro_engine::WaistCut*>& cuts) {
  // Clearing first keeps lines of an earlier question from being taken for cuts of this one.
  _clear_neck_preview_v52(design);
  for (const auto* cut : cuts) _draw_neck_polyline_v52(design, cut->cut_points, NECK_CUT_ORANGE, 6.0, false);
  show_preview_now();
}


// Each coordinate rounded to 5 decimals, a rounded zero always +0.0: the key's text shows the
// sign, so -0.0 would give one cut a second key.
Vec3 rounded5(const Vec3& p) {
  Vec3 out{};
  // Adding +0.0 turns -0.0 into +0.0 and changes no other value: -0.000001 rounds to -0.0 and is
  // stored as 0.0.
  for (int c = 0; c < 3; ++c) out[c] = zr_vantro_engine::py_round(p[c], 5) + 0.0;
  return out;
}

// ---- the integer reader of region numbers ----

bool is_space_at(const std::string& s, std::size_t i, std::size_t* len) {
  // Read as unsigned because the bytes of a multi-byte UTF-8 character are negative where char is
  // signed.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    *len = 1;
    return true;
  }
  // compare() stops at the end of the string, so a sequence cut short there does not match and
  // nothing is read past the end.
  if (s.compare(i, 3, "\xE3\x80\x80") == 0) {  // ideographic space
    *len = 3;
    return true;
  }
  if (s.compare(i, 2, "\xC2\xA0") == 0) {  // no-break space
    *len = 2;
    return true;
  }
  return false;
}

// Removes white space at both ends, counting the two multi-byte spaces as well as the ASCII ones.
// The front can be walked forwards, but the back has no character start to begin from, so each
// possible length is tried.
std::string strip(const std::string& s) {
  std::size_t b = 0, len = 0;
  while (b < s.size() && is_space_at(s, b, &len)) b += len;
  std::size_t e = s.size();
  while (e > b) {
    bool cut = false;
    for (const std::size_t back : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      // The space found must be exactly as long as the step back, so that it ends at e; the string
      // still holds the bytes already cut off behind e. For a trailing ideographic space, steps of
      // 1 and 2 bytes fail and the step of 3 matches.
      if (e >= b + back && is_space_at(s, e - back, &len) && len == back) {
        e -= back;
        cut = true;
        break;
      }
    }
    if (!cut) break;
  }
  return s.substr(b, e - b);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at each
// position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// One integer read from a token: decimal digits (ASCII or full-width) with an optional sign and
// white space around them. A value beyond 64 bits reads as `overflow`.
struct ReadInt {
  // Stays 0 when overflow is set, so overflow has to be looked at before the value is used.
  std::int64_t value = 0;
  bool overflow = false;
};

// Reads the whole token or throws std::invalid_argument quoting it as it was typed, before
// stripping. A number too large is no error here; it is flagged, and the caller reports it as out
// of range.
ReadInt read_int(const std::string& raw) {
  const std::string t = strip(raw);
  auto fail = [&]() -> ReadInt {
    throw std::invalid_argument(fmt::format("invalid literal for int() with base 10: '{}'", raw));
  };
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  // Rejects an empty token and a lone sign. This is also what refuses a range with a missing end,
  // such as "3-".
  if (i >= t.size()) return fail();
  ReadInt r;
  unsigned long long mag = 0;
  while (i < t.size()) {
    int digit = -1;
    if (t[i] >= '0' && t[i] <= '9') {
      digit = t[i] - '0';
      ++i;
    } else if (t.compare(i, 2, "\xEF\xBC") == 0 && i + 2 < t.size()) {
      // A full-width digit is the bytes EF BC followed by 90 to 99 (hex), so the third byte alone
      // gives the digit: 93 stands for 3.
      const unsigned char c = static_cast<unsigned char>(t[i + 2]);
      if (c >= 0x90 && c <= 0x99) {  // U+FF10 .. U+FF19
        digit = c - 0x90;
        i += 3;
      }
    }
    // Also reached when the first two bytes fit but the third is no digit; the position has not
    // moved then, so going on would loop forever.
    if (digit < 0) return fail();
    // After an overflow the remaining characters are still checked, so a long number with a letter
    // at its end is reported as no integer, not as out of range.
    if (!r.overflow) {
      // Tests before multiplying, because unsigned arithmetic would wrap silently. With the 64-bit
      // maximum 18446744073709551615, a mag of 1844674407370955161 may still take the digit 5,
      // which gives exactly the maximum, but not 6.
      if (mag > (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(digit)) / 10) {
        r.overflow = true;
      } else {
        mag = mag * 10 + static_cast<unsigned>(digit);
      }
    }
  }
  // The limit is the largest positive value for both signs, so the negation below cannot overflow;
  // the lowest 64-bit value itself therefore reads as an overflow.
  if (!r.overflow && mag > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    r.overflow = true;
  }
  if (!r.overflow) r.value = negative ? -static_cast<std::int64_t>(mag) : static_cast<std::int64_t>(mag);
  return r;
}

}  // namespace

// The string under which an answer is stored. The differing prefixes keep a label from ever
// matching a geometric key, and fmt's shortest round-trip digits give equal coordinates the same
// text.
std::string NeckCutKey::text() const {
  if (!geometric) return "label|" + label;
  std::string out = "cut";
  for (const Vec3& p : points) out += fmt::format("|{},{},{}", p[0], p[1], p[2]);
  return out;
}

// Reduces a cut to its first, middle and last point, rounded, so that the same line found again
// gives the same key whichever way it runs. The label counts only when there are fewer than two
// points; unlabelled cuts of that kind all share one key.
NeckCutKey _neck_cut_cache_key_v1754(const std::vector<Vec3>& points, const std::string& label) {
  NeckCutKey key;
  if (points.size() < 2) {
    key.label = label.empty() ? "unlabeled" : label;
    return key;
  }
  const std::size_t n = points.size();
  Vec3 middle = points[n / 2];
  // An even count has no middle point, and points[n / 2] would be a different one when the cut
  // runs the other way: of 4 points it takes the third forwards and the second backwards. The mean
  // of the two is the same both ways.
  if (n % 2 == 0) {
    const Vec3& a = points[n / 2 - 1];
    const Vec3& b = points[n / 2];
    for (int c = 0; c < 3; ++c) middle[c] = (a[c] + b[c]) / 2.0;
  }
  const std::array<Vec3, 3> chosen{rounded5(points.front()), rounded5(middle), rounded5(points.back())};
  const std::array<Vec3, 3> opposite{chosen[2], chosen[1], chosen[0]};
  key.geometric = true;
  // The lexicographically smaller of the two directions is kept. A cut from (1,0,0) to (0,0,0) and
  // its reverse both give the key (0,0,0), (0.5,0,0), (1,0,0).
  key.points = std::min(chosen, opposite);
  return key;
}

// Looks for an answer in three places: the one stored for this geometry, then the labels already
// agreed to if answers are held, and last the user. It returns true or a stored answer; a
// cancelled box throws.
bool _ask_split_at_neck_v52(const RegionPrep& prep, const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
                            const std::string& label) {
  const std::vector<Vec3> cut = _neck_cut_preview_points_v52(prep, preflight);
  const std::string key = _neck_cut_cache_key_v1754(cut, label).text();
  auto& st = state();
  auto& answers = st.NECK_SPLIT_ANSWER;
  if (const auto it = answers.find(key); it != answers.end()) {
    const bool answer = it->second;
    _log(fmt::format("neck-split confirmation reused ({}): {}", label.empty() ? "unlabeled" : label,
                     answer ? "Yes" : "No"));
    // The label is noted on reuse too, so that a later build with held answers can recognise it
    // even if its cut has moved and has a new key.
    if (answer && !label.empty()) st.NECK_SPLIT_LABELS.insert(label);
    return answer;
  }
  // While answers are held no box may open: a label agreed to before counts as Yes for a cut whose
  // geometry differs, and an unlabelled or unknown one throws.
  if (st.NECK_ANSWERS_HELD) {
    if (label.empty() || !st.NECK_SPLIT_LABELS.count(label))
      throw NeckAnswerNotHeld(fmt::format("{}: a neck the run's boxes were not asked of",
                                          label.empty() ? "unlabeled" : label));
    _log(fmt::format("neck-split confirmation reused from the run's first build of {}: Yes", label));
    return true;
  }
  const auto ui = neck_ui();
  const auto design = _active_neck_design();
  _clear_neck_preview_v52(design);
  if (!cut.empty()) _draw_neck_polyline_v52(design, cut, NECK_CUT_ORANGE, 6.0, false);
  show_preview_now();

  const zr_vantro_engine::NeckPreflight pf = preflight.value_or(zr_vantro_engine::NeckPreflight{});
  // The prominence is left out of the message unless it is positive.
  const std::string prominence =
      pf.prominence > 0.0 ? tr_format(" / くびれ明瞭度 {:.2f}x", " / prominence {:.2f}x", pf.prominence) : "";
  const std::string message =
      tr_format("{}選択領域にT-spline変換へ不向きな「くびれ」を検出しました。",
                "{}A prominent neck unsuitable for a single T-spline region was detected.", label_line(label)) +
      "\n" + _tr("オレンジ線が提案する分割位置です。", "The orange line shows the proposed split location.") + "\n\n" +
      tr_format("くびれ幅: {:.2f} mm / 両側外周: {:.1f} mm・{:.1f} mm{}",
                "Neck width: {:.2f} mm / side perimeters: {:.1f} mm and {:.1f} mm{}", pf.width * 10.0,
                pf.arc_fwd * 10.0, pf.arc_back * 10.0, prominence) +
      "\n\n" + _tr("キャンセル = 元形状を変更せず中止", "Cancel = stop without changing the source geometry");

  // Throws before anything is stored, so a cancelled question leaves no answer behind and is asked
  // again next time.
  if (!ask_ok_cancel(ui, design, message, _tr("ZR Vantro - くびれ分割確認", "ZR Vantro - Neck Split"))) {
    throw OperationCancelled(
        _tr("くびれ分割確認で処理を中止しました。", "Operation cancelled at the neck-split confirmation."));
  }
  answers[key] = true;
  if (!label.empty()) st.NECK_SPLIT_LABELS.insert(label);
  return true;
}

// Turns text such as "1,3" or "1-3" into ascending zero-based indices without duplicates, or
// throws std::invalid_argument with the text to show the user. With 5 regions, "3-1, 2" gives the
// spans 3-1 and 2, and so the result 0, 1, 2.
std::vector<std::int64_t> _parse_neck_region_numbers_v52(const std::optional<std::string>& value, std::int64_t count) {
  std::string text = strip(value.value_or(""));
  // Lowers ASCII letters only, byte by byte, which leaves the UTF-8 bytes of the Japanese keywords
  // untouched.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  text = replace_all(text, "\xEF\xBC\x8C", ",");  // full-width comma
  text = replace_all(text, "\xE3\x80\x81", ",");  // ideographic comma
  text = replace_all(text, ";", ",");
  std::vector<std::int64_t> out;
  static const std::set<std::string> everything{"all", "*", "全部", "すべて", "全て", "全領域"};
  if (everything.count(text)) {
    for (std::int64_t i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  if (text.empty()) {
    throw std::invalid_argument(_tr("領域番号が入力されていません。", "No region number was entered."));
  }
  // Blanks become separators, so "1 3" means two regions. A range has to be written without
  // blanks, since "1 - 3" falls apart into three tokens and the lone dash is refused.
  text = replace_all(text, " ", ",");
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string piece = strip(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Empty pieces are dropped, so doubled or trailing commas do no harm: "1,,3," reads as 1 and
    // 3.
    if (!piece.empty()) tokens.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Every token is read first (the first that is no integer rejects the input), then every end
  // is checked against 1 .. count, and only then are ranges expanded: a huge range is rejected
  // without being walked.
  struct Span {
    ReadInt lo, hi;
  };
  std::vector<Span> spans;
  for (const std::string& token : tokens) {
    // The first dash makes a token a range, even at the front: "-1" has an empty lower end and is
    // rejected as no integer, not as a negative number.
    const std::size_t dash = token.find('-');
    if (dash != std::string::npos) {
      const ReadInt a = read_int(token.substr(0, dash));
      const ReadInt b = read_int(token.substr(dash + 1));
      spans.push_back({a, b});
    } else {
      const ReadInt a = read_int(token);
      spans.push_back({a, a});
    }
  }
  const std::string out_of_range = tr_format("1～{} の領域番号を指定してください。", "Enter a region number from 1 to {}.", count);
  auto in_range = [&](const ReadInt& r) { return !r.overflow && r.value >= 1 && r.value <= count; };
  // Reached when the text held nothing but separators, for example a single comma.
  if (spans.empty()) throw std::invalid_argument(out_of_range);
  for (const Span& s : spans) {
    if (!in_range(s.lo) || !in_range(s.hi)) throw std::invalid_argument(out_of_range);
  }
  std::set<std::int64_t> chosen;
  for (const Span& s : spans) {
    // Either end may come first, so "3-1" means the same as "1-3".
    const std::int64_t lo = std::min(s.lo.value, s.hi.value), hi = std::max(s.lo.value, s.hi.value);
    for (std::int64_t k = lo; k <= hi; ++k) chosen.insert(k - 1);
  }
  return {chosen.begin(), chosen.end()};
}

// Sorts the parts by size, largest first, and moves their metadata along so that both lists stay
// paired by index. A part is measured by the area of its 2-D outline or, where that is not to be
// had, by its 3-D perimeter.
void order_neck_parts_largest_first(std::vector<zr_vantro_engine::WaistPart>& parts,
                                    std::vector<zr_vantro_engine::WaistLineage>* part_metadata) {
  // Works on a copy, or on blank entries when the caller has no metadata, so that one loop below
  // serves both cases.
  std::vector<zr_vantro_engine::WaistLineage> metadata =
      part_metadata ? *part_metadata : std::vector<zr_vantro_engine::WaistLineage>(parts.size());
  // Checked before anything is moved, so a mismatch leaves the caller's two lists as they were.
  if (metadata.size() != parts.size()) {
    throw std::runtime_error("neck-part metadata count does not match the part count");
  }
  struct Ranked {
    double size;
    std::size_t index;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    double size = 0.0;
    bool by_area = false;
    if (p.points2 && p.points2->size() >= 3) {
      // The sign of the area tells only which way the outline runs, so its absolute value is
      // compared. If the measurement fails, by_area stays false and the perimeter is used.
      by_area = absorb_failure(
          [&] { size = std::fabs(zr_vantro_engine::polygon_signed_area2(*p.points2)); });
    }
    if (!by_area) size = _closed_perimeter_length_v50(p.points3);
    ranked.push_back({size, i});
  }
  // The stable sort keeps parts of equal size in their given order, so the same input is numbered
  // the same way each time.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.size > b.size; });
  std::vector<zr_vantro_engine::WaistPart> ordered;
  std::vector<zr_vantro_engine::WaistLineage> ordered_meta;
  for (const Ranked& r : ranked) {
    ordered.push_back(std::move(parts[r.index]));
    ordered_meta.push_back(std::move(metadata[r.index]));
  }
  parts = std::move(ordered);
  if (part_metadata) *part_metadata = std::move(ordered_meta);
}

// Lets the user choose parts by number and returns their zero-based indices. The parts and their
// metadata may have been reordered on return, so indices taken before the call no longer apply. A
// single part is returned as chosen without a question.
std::vector<std::int64_t> _select_neck_parts_v52(std::vector<zr_vantro_engine::WaistPart>& parts,
                                                 const std::optional<zr_vantro_engine::NeckPreflight>&,
                                                 const std::string& label,
                                                 std::vector<zr_vantro_engine::WaistLineage>* part_metadata) {
  if (parts.size() == 1) return {0};
  const auto ui = neck_ui();
  const auto design = _active_neck_design();
  // Must come before the drawing and the list, because the colour, the number shown and the
  // returned index all follow from the position in the sorted vector.
  order_neck_parts_largest_first(parts, part_metadata);

  _clear_neck_preview_v52(design);
  std::vector<std::string> part_lines;
  const bool ja = _language_code() == "ja";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The palette starts over when there are more parts than colours, so two parts can then share
    // a colour and differ only by number and perimeter.
    const PaletteEntry& colour = NECK_PALETTE_V52[i % NECK_PALETTE_V52.size()];
    _draw_neck_region_outline_v52(design, parts[i].points3,
                                  NeckRgb{static_cast<double>(colour.r), static_cast<double>(colour.g),
                                          static_cast<double>(colour.b)},
                                  6.0);
    part_lines.push_back(tr_format("{} = {} / 外周 {:.1f} mm", "{} = {} / perimeter {:.1f} mm", i + 1,
                                   ja ? colour.name_ja : colour.name_en,
                                   _closed_perimeter_length_v50(parts[i].points3) * 10.0));
  }
  show_preview_now();
  std::string joined;
  for (std::size_t i = 0; i < part_lines.size(); ++i) joined += (i ? "\n" : "") + part_lines[i];
  const std::string title =
      " [" + std::string(BUILD_TAG) + "] " + _tr("ZR Vantro - 変換部分選択", "ZR Vantro - Select Conversion Parts");
  const std::string message = tr_format(
      "{}提案した全くびれ分割で{}個の候補領域に分けて表示しています。\nこの時点では元面をまだ変更していません。\n"
      "画面の色分けを確認し、T-splineへ変換する部分番号を入力してください。\n\n{}\n\n入力例: 1 / 1,3 / 1-3 / all\n"
      "全領域を選択した場合は共有境界を接続した1つのQuad/T-spline Bodyとして生成します。\n"
      "一部だけ、または非連続な複数領域を選択した場合は、接続可能な範囲ごとの成分になります。\n"
      "部分選択では変換外形で元BRep面を分割し、選択部分を元SOLIDから非ヒールで除去します。",
      "{}The complete proposed neck-cut plan defines {} candidate conversion parts.\nThe source face has not been "
      "changed yet.\nCheck the viewport colours and enter one or more part numbers to convert.\n\n{}\n\nExamples: 1 "
      "/ 1,3 / 1-3 / all\nSelecting all parts rebuilds the shared boundaries as one connected Quad/T-spline "
      "body.\nA partial or disconnected selection remains one component per connected selection.\nFor partial "
      "conversion, the source BRep is split at the conversion outline and the selected area is removed from the "
      "source solid without healing.",
      label_line(label), parts.size(), joined);

  // The outer handler clears the preview on each way out by exception, including the cancellations
  // thrown inside.
  try {
    if (!ui) throw platform::HostError("no user interface");
    std::string last_error;
    for (int attempt = 1; attempt <= 4; ++attempt) {
      const platform::InputBoxResult answer = ui->inputBox(message, title, "1");
      if (answer.cancelled) {
        throw OperationCancelled(_tr("変換部分の選択を中止しました。", "Conversion-part selection was cancelled."));
      }
      try {
        std::vector<std::int64_t> chosen =
            _parse_neck_region_numbers_v52(answer.text, static_cast<std::int64_t>(parts.size()));
        _clear_neck_preview_v52(design);
        return chosen;
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        // Passed on before the general handler, so that an interrupt is not counted as a mistyped
        // number.
        throw;
      } catch (const std::exception& e) {
        last_error = e.what();
      }
      // The first three bad entries are explained in a box and asked again; the fourth goes into
      // the text of the cancellation instead.
      if (attempt < 4) ui->messageBox(last_error, title);
    }
    throw OperationCancelled(tr_format("領域番号を4回確認できなかったため処理を中止しました: {}",
                                       "The region number could not be validated after four attempts: {}",
                                       last_error));
  } catch (...) {
    _clear_neck_preview_v52(design);
    throw;
  }
}

std::string _neck_cut_width_text_v1757(const std::vector<double>& widths_cm) {
  std::vector<double> mm;
  for (const double w : widths_cm)
    if (w * 10.0 > 0.0) mm.push_back(w * 10.0);
  if (mm.empty()) return "-";
  if (mm.size() == 1) return fmt::format("{:.2f} mm", mm.front());
  const auto [lo, hi] = std::minmax_element(mm.begin(), mm.end());
  return fmt::format("{:.2f}\u2013{:.2f} mm", *lo, *hi);
}

// Asks once about all cuts together. False comes back without a question when no cut can be drawn,
// or when No is stored for all of them; Cancel in the box throws.
bool _ask_split_batch_v1757(const RegionPrep*, const std::vector<zr_vantro_engine::WaistCut>& cuts,
                            const std::vector<zr_vantro_engine::WaistPart>& parts, const std::string& label) {
  const auto usable = usable_cuts(cuts);
  if (usable.empty()) return false;
  auto& answers = state().NECK_SPLIT_ANSWER;
  std::vector<std::string> keys;
  // No label is needed, since the usable cuts have two points or more and so get geometric keys,
  // the same ones the single-cut question stores under.
  for (const auto* cut : usable) keys.push_back(_neck_cut_cache_key_v1754(cut->cut_points).text());
  std::vector<bool> stored;
  for (const auto& key : keys)
    if (const auto it = answers.find(key); it != answers.end()) stored.push_back(it->second);
  // Stored answers are reused only if each cut has one and they all agree. With three cuts and two
  // of them known, the box opens for all three.
  if (stored.size() == keys.size() &&
      std::all_of(stored.begin(), stored.end(), [&](bool v) { return v == stored.front(); })) {
    const bool answer = stored.front();
    _log(fmt::format("batch neck-split confirmation reused: cuts={} / answer={}", keys.size(), answer ? "Yes" : "No"));
    return answer;
  }
  const auto ui = neck_ui();
  const auto design = _active_neck_design();
  draw_cuts_now(design, usable);

  std::vector<double> widths;
  bool manual = false, uncertain = false;
  for (const auto* cut : usable) {
    widths.push_back(cut->preflight.width);
    // Searching from position 0 only makes this a test for the prefix. One such cut is enough, and
    // its note takes precedence over the caution about uncertain cuts.
    manual = manual || cut->preflight.selection_rule.rfind("manual-", 0) == 0;
    uncertain = uncertain || !cut->preflight.automatic_confidence;
  }
  const std::string note =
      manual ? _tr("\n手動指定した2要素間の最短点を使用しています。",
                   "\nThe closest points between the two manually selected elements are being used.")
      : uncertain
          ? _tr("\n注意: 明確な凹頂点／外向き曲率の法線候補ではない分割を含みます。位置が違う場合はキャンセルして、対象面の選び方またはトレランスを変えて再計算してください。",
                "\nCaution: at least one cut is not a clear corner/curvature-normal candidate. If its location is "
                "wrong, cancel and recalculate with a different face selection or tolerance.")
          : _tr("\n明確な条件で自動検出した分割はこれだけです。不足または位置違いがあれば「キャンセル」で中止し、対象面の選び方またはトレランスを変えて再計算してください。",
                "\nThese are all cuts detected by the clear automatic rules. If a cut is missing or misplaced, choose "
                "Cancel and recalculate with a different face selection or tolerance.");
  const std::string message =
      tr_format("{}選択した面だけの合成外周から、くびれ分割線を{}本（候補領域{}個）検出しました。",
                "{}The combined outline of only the selected faces contains {} waist cuts ({} candidate regions).",
                label_line(label), usable.size(), parts.size()) +
      "\n" + _tr("オレンジ線は今回処理する全分割位置です。", "All orange lines are the cuts considered in this run.") +
      "\n\n" + tr_format("くびれ幅: {}{}", "Neck width: {}{}", _neck_cut_width_text_v1757(widths), note) + "\n\n" +
      _tr("キャンセル = 元形状を変更せず中止", "Cancel = stop without changing the source geometry");
  if (!ask_ok_cancel(ui, design, message, _tr("ZR Vantro - くびれ一括分割確認", "ZR Vantro - Batch Neck Split"))) {
    throw OperationCancelled(
        _tr("くびれ一括分割確認で処理を中止しました。", "Operation cancelled at the batch neck-split confirmation."));
  }
  // Stored for each cut, not for the set, so a later run that finds just some of these cuts needs
  // no new box.
  for (const auto& key : keys) answers[key] = true;
  _log(fmt::format("batch neck-split decision: selectedFaces={} / cuts={} / parts={} / answer=Yes",
                   label.empty() ? "-" : label, usable.size(), parts.size()));
  return true;
}

// Here OK means going on without a split, the reverse of the split questions, and true stands for
// that. The reply is not stored, so each call asks again.
bool _confirm_no_clear_neck_v1767(const RegionPrep& prep, const std::optional<zr_vantro_engine::NeckPreflight>& diagnostic,
                                  const std::string& label) {
  const zr_vantro_engine::NeckPreflight diag = diagnostic.value_or(zr_vantro_engine::NeckPreflight{});
  // The reference line runs between the narrow section's ends (which a diagnosis without a fired
  // waist keeps in its search record).
  const std::vector<Vec3> points = _neck_cut_preview_points_v52(prep, diag);
  const auto ui = neck_ui();
  const auto design = _active_neck_design();
  _clear_neck_preview_v52(design);
  if (!points.empty()) _draw_neck_polyline_v52(design, points, NECK_REFERENCE_YELLOW, 5.0, false);
  show_preview_now();

  // A diagnosis without a width is shown as 0.000 mm.
  const double width_cm = _preflight_width(diag).value_or(0.0);
  const std::string message = tr_format(
      "{}明確な条件で自動確定できるくびれ分割はありません。\nただし、幅 {:.3f} mm "
      "の近接候補があります。黄色線は参考位置であり、自動分割には使用しません。\n\n分割なしで良いですか？\n\nOK = "
      "分割せず、選択領域全体のメッシュ化へ進む\nキャンセル = 元形状を変更せず中止",
      "{}No waist cut satisfies the clear automatic rules.\nHowever, a narrow candidate {:.3f} mm wide remains. The "
      "yellow line is a reference only and will not be used automatically.\n\nContinue without a split?\n\nOK = mesh "
      "the complete selected region without splitting\nCancel = stop without changing the source geometry",
      label_line(label), width_cm * 10.0);
  if (!ask_ok_cancel(ui, design, message, _tr("ZR Vantro - 不明確なくびれ", "ZR Vantro - Ambiguous Neck"))) {
    throw OperationCancelled(
        _tr("不明確なくびれの確認で処理を中止しました。", "Operation cancelled at the ambiguous-neck confirmation."));
  }
  _log(fmt::format(
      "ambiguous automatic waist declined for splitting: width={}cm / metricValid={} / stationary={} / automatic={}",
      zr_vantro_engine::py_format_g(width_cm, 9), _preflight_metric_valid_count(diag),
      _preflight_stationary_metric_count(diag), _preflight_automatic_metric_count(diag)));
  return true;
}

// Asks whether the planned cuts are complete, not whether to make them. OK returns true and Cancel
// throws; nothing is stored, so a further call asks again.
bool _confirm_multi_neck_coverage_v1767(const RegionPrep*, const std::vector<zr_vantro_engine::WaistCut>& cuts,
                                        const std::vector<zr_vantro_engine::WaistPart>& parts,
                                        const std::string& label) {
  const auto usable = usable_cuts(cuts);
  // With one usable cut or none there is no set to confirm, so the answer is yes without drawing
  // or asking.
  if (usable.size() <= 1) return true;
  const auto ui = neck_ui();
  const auto design = _active_neck_design();
  draw_cuts_now(design, usable);
  const std::string message = tr_format(
      "{}明確な凹頂点／曲線法線から検出した分割が{}本あります。\nオレンジ線が、現在予定している全分割です。\n\n分割はこれだけで良いですか？\n\nOK "
      "= この分割セットを確定し、実行前に指定した変換範囲で処理\nキャンセル = 元形状を変更せず中止",
      "{}There are {} clear cuts detected from concave vertices and curve normals.\nThe orange lines are the complete "
      "cut set currently planned.\n\nAre these all the required cuts?\n\nOK = accept this cut set and use the "
      "conversion scope selected before execution\nCancel = stop without changing the source geometry",
      label_line(label), usable.size());
  if (!ask_ok_cancel(ui, design, message, _tr("ZR Vantro - 分割セット確認", "ZR Vantro - Cut Set Confirmation"))) {
    throw OperationCancelled(_tr("分割セット確認で処理を中止しました。", "Operation cancelled at the cut-set confirmation."));
  }
  _log(fmt::format("multi-neck cut-set coverage confirmed: cuts={} / clear={} / manual={} / parts={}", usable.size(),
                   usable.size(), 0, parts.size()));
  return true;
}

}  // namespace zr_vx_core
