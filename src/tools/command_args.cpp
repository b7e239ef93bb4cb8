/*
 * Reads single values out of a tool call's JSON arguments, turning a missing key or an unsuitable
 * type into a default instead of a failure. Each reader looks its key up through find, then tests
 * the JSON type before converting, so the conversion meets the type it expects.
 */
#include "tools/command_args.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace mivra::tools {
namespace {

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

long long leadingInt(const std::string& s, long long fallback) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fallback;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    const int d = s[i] - '0';
    // Saturates instead of overflowing: v * 10 + d fits exactly when v <= (kMax - d) / 10. Once v
    // is kMax, further digits leave it there, and a negative text bottoms out at -kMax.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  return neg ? -v : v;
}

}  // namespace

std::string textArg(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = find(args, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

long long intArg(const nlohmann::json& args, std::string_view key, long long fallback) {
  const nlohmann::json* v = find(args, key);
  if (!v) return fallback;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    // NaN and infinity fail the first test. The bound lies just under 2^63 (about 9.22e18), from
    // where the cast would be undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return fallback;
    return static_cast<long long>(d);
  }
  if (v->is_string()) return leadingInt(v->get<std::string>(), fallback);
  return fallback;
}

bool backgroundFlagArg(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = find(args, key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  // The JSON number 1 counts as false here, unlike the text "1".
  if (!v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  return s == "true" || s == "1" || s == "yes";
}

}  // namespace mivra::tools
