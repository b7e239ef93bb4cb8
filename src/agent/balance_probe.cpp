// The balance APIs of the two providers that publish one.

#include <charconv>
#include <cstdio>

#include "agent/json_fields.h"
#include "agent/probes.h"
#include "base/http_client.h"

namespace mivra::agent {
namespace {

constexpr auto kBalanceTimeLimit = std::chrono::seconds(15);

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// through unchanged.
std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A decimal number written in full; a leading "+" is accepted.
std::optional<double> parseDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text: "12.50" reads as 12.5, while "12.50 CNY" stops early and
  // gives nullopt, as does a value out of range for a double.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct balanceInfo {
  std::string Currency;
  std::string TotalBalance;
};

base::Result<std::vector<balanceInfo>> decodeDeepSeek(std::string_view body) {
  nlohmann::json root = MIVRA_TRY(parseAnswerObject(body));
  fieldReader r;
  r.flag(root, "is_available", "is_available");
  std::vector<balanceInfo> infos;
  for (const nlohmann::json& el : r.list(root, "balance_infos", "balance_infos")) {
    const nlohmann::json& o = r.object(el, "balance_infos");
    infos.push_back({r.text(o, "currency", "balance_infos.currency"),
                     r.text(o, "total_balance", "balance_infos.total_balance")});
  }
  // Checked once after all the reads, so that no entry from a body with a failed read reaches the
  // caller.
  if (r.failed()) return base::Error(r.error());
  return infos;
}

base::Result<double> decodeKimi(std::string_view body) {
  nlohmann::json root = MIVRA_TRY(parseAnswerObject(body));
  fieldReader r;
  r.flag(root, "status", "status");
  const nlohmann::json& data = r.member(root, "data", "data");
  double available = 0;
  if (fieldReader::present(data, "available_balance")) {
    const nlohmann::json& v = data.at("available_balance");
    // Tested before get, which throws on a value of another type such as a string. An absent
    // balance skips this and stays 0, which probeKimiBalance shows as "¥0.00".
    if (!v.is_number()) return base::Error("cannot read data.available_balance: not a number");
    available = v.get<double>();
  }
  if (r.failed()) return base::Error(r.error());
  return available;
}

}  // namespace

std::string balanceHostOf(std::string_view baseURL) {
  std::string_view s = baseURL;
  if (size_t i = s.find("://"); i != std::string_view::npos) s.remove_prefix(i + 3);
  if (size_t i = s.find_first_of("/?"); i != std::string_view::npos) s = s.substr(0, i);
  return std::string(s);
}

std::string currencySymbol(std::string_view code) {
  // Only the comparison uses the upper-case copy. An unknown code keeps its own spelling plus a
  // space, so "eur" and "5.00" show as "eur 5.00".
  std::string up = upperASCII(code);
  if (up == "CNY" || up == "RMB") return "¥";
  if (up == "USD") return "$";
  if (code.empty()) return "";
  return std::string(code) + " ";
}

base::Result<std::string> httpGetJSON(const base::Context& ctx, const std::string& url, std::string_view key) {
  auto [limited, cancel] = base::WithTimeout(ctx, kBalanceTimeLimit);
  base::HttpRequest req;
  req.url = url;
  req.headers.Add("Accept", "application/json");
  req.headers.Add("Authorization", "Bearer " + std::string(key));
  req.max_body_bytes = kProbeBodyCap;
  req.body_cap = base::BodyCap::kCut;
  base::Result<base::HttpResponse> resp = base::DoHttp(limited, req);
  // Called before the result is looked at, so that every return below leaves the timeout
  // cancelled.
  cancel();
  if (!resp) return resp.error();
  if (resp->status != 200) return base::Error("balance: http " + std::to_string(resp->status));
  return std::move(resp->body);
}

base::Result<BalanceReport> probeDeepSeekBalance(const base::Context& ctx, const ModelEntry& entry) {
  std::string body = MIVRA_TRY(httpGetJSON(ctx, entry.BaseURL + "/user/balance", entry.APIKey));
  std::vector<balanceInfo> infos = MIVRA_TRY(decodeDeepSeek(body));
  // An empty list still counts as an answer: the dash goes out with the same true flag as a real
  // balance.
  if (infos.empty()) return BalanceReport{"—", true};
  // The largest balance wins; when none reads as a number, the first entry.
  const balanceInfo* best = nullptr;
  // Starting below zero lets "0.00" win over an entry that does not parse. The test is strict, so
  // of equal balances the earlier one stays.
  double bestValue = -1;
  for (const balanceInfo& info : infos) {
    std::optional<double> v = parseDecimal(info.TotalBalance);
    if (v && *v > bestValue) {
      bestValue = *v;
      best = &info;
    }
  }
  if (best == nullptr) best = &infos.front();
  return BalanceReport{currencySymbol(best->Currency) + best->TotalBalance, true};
}

base::Result<BalanceReport> probeKimiBalance(const base::Context& ctx, const ModelEntry& entry) {
  std::string body = MIVRA_TRY(httpGetJSON(ctx, entry.BaseURL + "/users/me/balance", entry.APIKey));
  double available = MIVRA_TRY(decodeKimi(body));
  char buf[64];
  std::snprintf(buf, sizeof buf, "¥%.2f", available);
  return BalanceReport{buf, true};
}

base::Result<BalanceReport> ProbeBalance(const base::Context& ctx, const ModelEntry& entry) {
  if (entry.BaseURL.empty() || entry.APIKey.empty()) return BalanceReport{};
  // Only the host is searched, so a provider's name in the path selects nothing. Without a match
  // no request is made.
  std::string host = balanceHostOf(entry.BaseURL);
  if (host.find("deepseek") != std::string::npos) return probeDeepSeekBalance(ctx, entry);
  if (host.find("moonshot") != std::string::npos) return probeKimiBalance(ctx, entry);
  return BalanceReport{};
}

}  // namespace mivra::agent
