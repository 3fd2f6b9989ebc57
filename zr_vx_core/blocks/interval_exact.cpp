#include "zr_vx_core/blocks/interval_exact.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <glpk.h>

namespace zr_vx_core {

namespace {

using Clock = std::chrono::steady_clock;

// One group's integer program: columns are the group's class values (integer) and two
// non-negative deviations per (class, distinct target); rows are the open constraints
// (sum = 0) and one row per deviation pair, value - above + below = target.
struct GroupModel {
  std::vector<int> classes;                 // problem class of each value column
  struct Column {
    double lo, hi, obj;
    bool integer;
  };
  std::vector<Column> cols;
  struct Row {
    std::vector<std::pair<int, double>> entries;  // (column, coefficient)
    double rhs;
  };
  std::vector<Row> rows;
};

GroupModel build_model(const IAExactProblem& p, const std::vector<int>& group_classes,
                       const std::vector<int>& group_constraints) {
  GroupModel m;
  m.classes = group_classes;
  std::vector<int> col_of(p.lo.size(), -1);
  for (int c : group_classes) {
    col_of[c] = static_cast<int>(m.cols.size());
    m.cols.push_back({static_cast<double>(p.lo[c]), static_cast<double>(p.hi[c]), 0.0, true});
  }
  for (int k : group_constraints) {
    GroupModel::Row r{{}, 0.0};
    for (auto [c, cf] : p.constraints[k]) r.entries.emplace_back(col_of[c], static_cast<double>(cf));
    m.rows.push_back(std::move(r));
  }
  for (int c : group_classes) {
    // Members with one target share one deviation pair (their weights add up).
    std::map<std::int64_t, double> by_target;
    for (auto [t, w] : p.cost_terms[c])
      if (w > 0.0) by_target[t] += w;
    for (auto [t, w] : by_target) {
      const int above = static_cast<int>(m.cols.size());
      m.cols.push_back({0.0, HUGE_VAL, w, false});
      m.cols.push_back({0.0, HUGE_VAL, w, false});
      m.rows.push_back({{{col_of[c], 1.0}, {above, -1.0}, {above + 1, 1.0}}, static_cast<double>(t)});
    }
  }
  return m;
}

// Solves one group's program with GLPK within `seconds`; answers the value columns of the
// best integer solution found, or nothing.
std::optional<std::vector<double>> solve_model(const GroupModel& m, double seconds) {
  glp_prob* lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  glp_add_cols(lp, static_cast<int>(m.cols.size()));
  for (std::size_t j = 0; j < m.cols.size(); ++j) {
    const auto& c = m.cols[j];
    const int col = static_cast<int>(j) + 1;
    if (std::isinf(c.hi))
      glp_set_col_bnds(lp, col, GLP_LO, c.lo, 0.0);
    else if (c.lo == c.hi)
      glp_set_col_bnds(lp, col, GLP_FX, c.lo, c.hi);
    else
      glp_set_col_bnds(lp, col, GLP_DB, c.lo, c.hi);
    glp_set_obj_coef(lp, col, c.obj);
    if (c.integer) glp_set_col_kind(lp, col, GLP_IV);
  }
  glp_add_rows(lp, static_cast<int>(m.rows.size()));
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0.0};
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    glp_set_row_bnds(lp, row, GLP_FX, m.rows[i].rhs, m.rows[i].rhs);
    for (auto [c, v] : m.rows[i].entries) {
      ia.push_back(row);
      ja.push_back(c + 1);
      ar.push_back(v);
    }
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  // The LP relaxation first: an infeasible group ends here at once. GLPK's integer
  // preprocessing is left off, as it tightens wide integer bounds one step at a time and does
  // not watch the time limit.
  const auto begun = Clock::now();
  glp_smcp lp_parm;
  glp_init_smcp(&lp_parm);
  lp_parm.msg_lev = GLP_MSG_OFF;
  lp_parm.tm_lim = std::max(1, static_cast<int>(seconds * 1000.0));
  if (glp_simplex(lp, &lp_parm) != 0 || glp_get_status(lp) != GLP_OPT) {
    glp_delete_prob(lp);
    return std::nullopt;
  }
  const double left = seconds - std::chrono::duration<double>(Clock::now() - begun).count();
  glp_iocp parm;
  glp_init_iocp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  parm.tm_lim = std::max(1, static_cast<int>(left * 1000.0));
  glp_intopt(lp, &parm);
  std::optional<std::vector<double>> out;
  const int status = glp_mip_status(lp);
  if (status == GLP_OPT || status == GLP_FEAS) {
    out.emplace(m.classes.size());
    for (std::size_t j = 0; j < m.classes.size(); ++j) (*out)[j] = glp_mip_col_val(lp, static_cast<int>(j) + 1);
  }
  glp_delete_prob(lp);
  return out;
}

std::int64_t group_violation(const IAExactProblem& p, const std::vector<int>& cons,
                             const std::vector<std::int64_t>& val) {
  std::int64_t v = 0;
  for (int k : cons) {
    std::int64_t s = 0;
    for (auto [c, cf] : p.constraints[k]) s += cf * val[c];
    v += s < 0 ? -s : s;
  }
  return v;
}

}  // namespace

std::optional<std::vector<std::int64_t>> ia_exact_balance(const IAExactProblem& p) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(IA_EXACT_TIME_LIMIT_S);
  const std::size_t n = p.lo.size();
  for (const auto& terms : p.cost_terms)
    for (auto [t, w] : terms)
      if (!std::isfinite(w) || w < 0.0) return std::nullopt;
  // Constraint groups: classes linked through shared open constraints (breadth-first).
  std::vector<std::vector<int>> occ(n);
  for (std::size_t k = 0; k < p.constraints.size(); ++k)
    for (auto [c, cf] : p.constraints[k]) occ[c].push_back(static_cast<int>(k));
  std::vector<int> group_of(n, -1);
  std::vector<char> con_seen(p.constraints.size(), 0);
  std::vector<std::pair<std::vector<int>, std::vector<int>>> open_groups;  // (classes, constraints)
  std::size_t open_classes = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (group_of[root] >= 0 || occ[root].empty()) continue;
    std::vector<int> classes{static_cast<int>(root)}, cons;
    group_of[root] = static_cast<int>(root);
    for (std::size_t q = 0; q < classes.size(); ++q)
      for (int k : occ[classes[q]]) {
        if (con_seen[k]) continue;
        con_seen[k] = 1;
        cons.push_back(k);
        for (auto [c, cf] : p.constraints[k])
          if (group_of[c] < 0) {
            group_of[c] = static_cast<int>(root);
            classes.push_back(c);
          }
      }
    if (group_violation(p, cons, p.start) == 0) continue;
    std::sort(classes.begin(), classes.end());
    std::sort(cons.begin(), cons.end());
    open_classes += classes.size();
    open_groups.emplace_back(std::move(classes), std::move(cons));
  }
  if (open_classes > IA_EXACT_MAX_CLASSES) return std::nullopt;
  std::vector<std::int64_t> val = p.start;
  for (const auto& [classes, cons] : open_groups) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0.0) return std::nullopt;
    const GroupModel m = build_model(p, classes, cons);
    const auto x = solve_model(m, left);
    if (!x) return std::nullopt;
    // The solver works in floating point: its values are rounded and checked exactly.
    for (std::size_t j = 0; j < classes.size(); ++j) {
      const double r = std::round((*x)[j]);
      const int c = classes[j];
      if (!(r >= static_cast<double>(p.lo[c]) && r <= static_cast<double>(p.hi[c]))) return std::nullopt;
      val[c] = static_cast<std::int64_t>(r);
    }
    if (group_violation(p, cons, val) != 0) return std::nullopt;
  }
  return val;
}

}  // namespace zr_vx_core
