/*
 * Turns the JSON text of a tool call into an ArgTable and reads single values out of it leniently.
 * ParseArgs reports bad input as an error, while the readers answer a value of the wrong type with
 * a default, an empty text or false. argValue gives a shared null for a missing name, so a missing
 * parameter takes the same path as one of the wrong type.
 */
#include "tools/args.h"

#include <cmath>
#include <limits>

#include "base/json_read.h"

namespace mivra::tools {
namespace {

using nlohmann::json;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t truncateDouble(double d, int64_t def) {
  if (std::isnan(d)) return def;
  // The literal rounds to 2^63, one past kMax, so this also stops the doubles whose cast below
  // would be undefined.
  if (d >= 9223372036854775807.0) return kMax;
  if (d <= -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(d);  // truncates toward zero
}

int64_t leadingInt(std::string_view s, int64_t def) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size() || s[i] < '0' || s[i] > '9') return def;
  // Accumulate negatively so that the minimum value fits.
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    int digit = s[i] - '0';
    // Division truncates toward zero, which makes the test exact: at v = -922337203685477580 a
    // digit 8 still reaches kMin, while a 9 is refused before the multiplication could overflow.
    if (v < (kMin + digit) / 10) return def;  // out of range
    v = v * 10 - digit;
  }
  if (neg) return v;
  // kMin has no positive counterpart, so "9223372036854775808" without a minus gives def.
  return v == kMin ? def : -v;
}

}  // namespace

base::Result<ArgTable> ParseArgs(std::string_view text) {
  ArgTable out;
  if (text.empty() || text == "null") return out;
  MIVRA_TRY(base::CheckOutsideJson(text));
  json v;
  try {
    // Runs for nested values too; an integer beyond 2^53 may lose its low digits here.
    v = json::parse(text, [](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::value && (parsed.is_number_integer()))
        parsed = parsed.get<double>();
      return true;
    });
  } catch (const json::exception& e) {
    return base::Error(jsonErrorText(e));
  }
  if (!v.is_object()) return base::Error(std::string("json: cannot unmarshal ") + v.type_name() + " into argument object");
  for (auto& [k, val] : v.items()) out.emplace(k, std::move(val));
  return out;
}

const json& argValue(const ArgTable& args, std::string_view name) {
  static const json null;
  auto it = args.find(name);
  return it == args.end() ? null : it->second;
}

int64_t toInt(const json& v, int64_t def) {
  switch (v.type()) {
    case json::value_t::number_float: return truncateDouble(v.get<double>(), def);
    case json::value_t::number_integer: return v.get<int64_t>();
    case json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    case json::value_t::string: return leadingInt(v.get_ref<const std::string&>(), def);
    default: return def;
  }
}

std::string toStr(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

bool toBool(const json& v) { return v.is_boolean() && v.get<bool>(); }

std::string jsonErrorText(const std::exception& e) {
  std::string_view s = e.what();
  // "[json.exception.parse_error.101] parse error" becomes "parse error"; a text without the
  // prefix stays whole.
  if (s.starts_with("[json.exception.")) {
    size_t end = s.find("] ");
    if (end != std::string_view::npos) s.remove_prefix(end + 2);
  }
  return std::string(s);
}

}  // namespace mivra::tools
