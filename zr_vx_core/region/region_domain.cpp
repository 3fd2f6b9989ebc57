/*
 * Keeps named diagnostics in a list searched from the front; keys written through set stay unique
 * and hold their first position when overwritten.
 */
#include "zr_vx_core/region/region_domain.hpp"

namespace zr_vx_core {

void DomainStats::set(const std::string& key, DomainStatValue value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(key, std::move(value));
}

// The pointer leads into entries: a later set may reallocate the list and leave it dangling, so
// use it before writing again.
const DomainStatValue* DomainStats::find(const std::string& key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<double> DomainStats::number(const std::string& key) const {
  const DomainStatValue* v = find(key);
  if (!v) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(v)) return *d;
  return std::nullopt;
}

// A number is not converted to text; it gives no value, just as an absent key does.
std::optional<std::string> DomainStats::text(const std::string& key) const {
  const DomainStatValue* v = find(key);
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

std::vector<std::string> DomainStats::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries) out.push_back(k);
  return out;
}

}  // namespace zr_vx_core
