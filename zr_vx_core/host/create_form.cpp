#include "zr_vx_core/host/create_form.hpp"

#include <algorithm>
#include <cctype>

#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

bool excluded(const std::string& id_low, const std::string& name) {
  return has(id_low, "stop") || has(id_low, "finish") || has(id_low, "exit") || name == "フォームを終了" || name == "Finish Form";
}

}  // namespace

bool _id_has_word(const std::string& id, const std::string& word) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c == '_' || c == '-' || c == ' ') {
      words.emplace_back();
      continue;
    }
    // A capital starts a word after a small letter or digit, or before a small letter (the end
    // of a run of capitals: "TSplineForm" -> T, Spline, Form).
    const bool upper = std::isupper(c) != 0;
    if (upper && !words.back().empty()) {
      const unsigned char prev = static_cast<unsigned char>(id[i - 1]);
      const bool next_lower = i + 1 < id.size() && std::islower(static_cast<unsigned char>(id[i + 1])) != 0;
      if (std::islower(prev) || std::isdigit(prev) || (std::isupper(prev) && next_lower)) words.emplace_back();
    }
    words.back() += static_cast<char>(std::tolower(c));
  }
  const std::string w = lower(word);
  return std::find(words.begin(), words.end(), w) != words.end();
}

std::vector<CreateFormCandidate> _find_create_form_cmd_defs_v1713(const platform::Ptr<platform::UserInterface>& ui) {
  std::vector<CreateFormCandidate> out;
  if (!ui) return out;
  absorb_failure([&] {
    auto panels = ui->allToolbarPanels();
    const std::size_t n = panels->count();
    for (std::size_t i = 0; i < n; ++i) {
      absorb_failure([&] {
        auto panel = panels->item(i);
        const std::string pid = panel->id();
        const std::string plow = lower(pid);
        const std::string pname = panel->name();
        // "form" counts only as a whole word of the id: "Transform" names no Form panel.
        if (!(has(plow, "tspline") || has(plow, "sculpt") || _id_has_word(pid, "form") || has(pname, "フォーム"))) return;
        auto controls = panel->controls();
        if (!controls || controls->count() < 1) return;
        auto def = controls->item(0)->commandDefinition();
        if (!def) return;
        const std::string id = def->id(), name = def->name();
        if (excluded(lower(id), name)) return;
        out.push_back({-1, id, name + " [panel:" + pid + " leftmost]"});
      });
    }
  });
  absorb_failure([&] {
    auto defs = ui->commandDefinitions();
    const std::size_t n = defs->count();
    for (std::size_t i = 0; i < n; ++i) {
      absorb_failure([&] {
        auto def = defs->item(i);
        const std::string id = def->id(), name = def->name(), low = lower(id);
        if (excluded(low, name)) return;
        if (name == "フォームを作成" || name == "Create Form") {
          out.push_back({0, id, name});
        } else if (has(low, "sculpt") && (has(low, "create") || has(low, "activate"))) {
          out.push_back({1, id, name});
        } else if (has(low, "tspline") && (has(low, "create") || has(low, "base"))) {
          out.push_back({2, id, name});
        }
      });
    }
  });
  std::stable_sort(out.begin(), out.end(), [](const CreateFormCandidate& a, const CreateFormCandidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.id < b.id;
  });
  return out;
}

}  // namespace zr_vx_core
