#include "tools/file_args.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "base/paths.h"
#include "tools/file_paths.h"

namespace mivra::tools {
namespace fileargs {

namespace {

const nlohmann::json* find(const FileArgs& args, std::string_view key) {
  auto it = args.find(key);
  return it == args.end() ? nullptr : &it->second;
}

int64_t leadingInt(const std::string& s, int64_t def) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  int64_t v = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  if (i == start) return def;
  return neg ? -v : v;
}

}  // namespace

std::string Text(const FileArgs& args, std::string_view key) {
  const nlohmann::json* v = find(args, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t Int(const FileArgs& args, std::string_view key, int64_t def) {
  const nlohmann::json* v = find(args, key);
  if (v == nullptr) return def;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
  }
  if (v->is_number_float()) {
    double d = std::trunc(v->get<double>());
    if (std::isnan(d)) return def;
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  if (v->is_string()) return leadingInt(v->get_ref<const std::string&>(), def);
  return def;
}

bool Bool(const FileArgs& args, std::string_view key) {
  const nlohmann::json* v = find(args, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

}  // namespace fileargs

namespace {
std::atomic<int64_t> g_write_limit{0};
}

int64_t EffectiveWriteLimit() {
  int64_t n = g_write_limit.load(std::memory_order_relaxed);
  return n < 1 ? 16384 : n;
}

void StoreWriteLimitForFileTools(int64_t n) { g_write_limit.store(n, std::memory_order_relaxed); }

base::Result<std::string> ConfineForWrite(std::string_view path) { return base::paths::Abs(path); }

}  // namespace mivra::tools
