/*
 * Checks two probes that question a model endpoint over HTTP: one reads the account balance, the
 * other finds out whether the model can read a picture. A local server plays the endpoint: a test
 * sets its answers, runs the probe, then inspects the requests the server recorded. An ok result
 * means there is something to judge by, even if the answer is no; an error means nothing was
 * learned about the account or the model.
 */
#include "agent/probes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "tests/support/http_server.h"

namespace mivra::agent {
namespace {

using ::testing::HasSubstr;
using testing::Answer;
using testing::TestHttpServer;

// The base URL ends in /v1, and the probes append to it, giving paths such as /v1/user/balance and
// /v1/chat/completions. Routes in the tests must include that prefix.
ModelEntry entryFor(const TestHttpServer& srv) {
  ModelEntry e;
  e.BaseURL = srv.Url("/v1");
  e.Model = "m";
  e.APIKey = "sk-test";
  return e;
}

// The host is what follows an optional scheme, up to the first slash or question mark, with the
// port kept. A currency code without a known symbol is kept as written plus a space, so that an
// amount can follow it directly.
TEST(BalanceProbe, HostsAndSymbols) {
  EXPECT_EQ(balanceHostOf("https://api.deepseek.com/v1?x=1"), "api.deepseek.com");
  EXPECT_EQ(balanceHostOf("api.moonshot.cn:8443/v1"), "api.moonshot.cn:8443");
  EXPECT_EQ(balanceHostOf("http://h?q"), "h");
  EXPECT_EQ(currencySymbol("cny"), "¥");
  EXPECT_EQ(currencySymbol("RMB"), "¥");
  EXPECT_EQ(currencySymbol("usd"), "$");
  EXPECT_EQ(currencySymbol("eur"), "eur ");
  EXPECT_EQ(currencySymbol(""), "");
}

// The local server is not a host with a known balance service, so the probe answers "not
// supported" without sending anything. That is an ok result, not an error.
TEST(BalanceProbe, OtherHostsAndMissingKeysAskNobody) {
  TestHttpServer srv;
  ModelEntry e = entryFor(srv);
  auto r = ProbeBalance(base::Context::Background(), e);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->Supported);
  EXPECT_EQ(r->Text, "");
  // A known host still needs a key; with none, the answer is the same as for an unknown host.
  e.BaseURL = "https://api.deepseek.com";
  e.APIKey = "";
  r = ProbeBalance(base::Context::Background(), e);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->Supported);
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(BalanceProbe, DeepSeekAnswers) {
  struct Case {
    const char* name;
    const char* body;
    const char* want;
  } cases[] = {
      {"largest wins", R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"1.50"},{"currency":"CNY","total_balance":"12.30"}]})", "¥12.30"},
      {"nothing parses: first", R"({"balance_infos":[{"currency":"USD","total_balance":"abc"},{"currency":"EUR","total_balance":"x"}]})", "$abc"},
      {"empty list", R"({"is_available":false,"balance_infos":[]})", "—"},
      {"other code", R"({"balance_infos":[{"currency":"eur","total_balance":"5.00"}]})", "eur 5.00"},
      {"a stray byte", "{\"balance_infos\":[{\"currency\":\"CNY\",\"total_balance\":\"7\xFF\"}]}", "¥7\xEF\xBF\xBD"},
      {"equal values: earlier", R"({"balance_infos":[{"currency":"USD","total_balance":"2"},{"currency":"CNY","total_balance":"2.0"}]})", "$2"},
  };
  for (const Case& c : cases) {
    // A new server for each case makes request 0 the one this case sent.
    TestHttpServer srv;
    srv.Route("/v1/user/balance", Answer::Text(c.body));
    // Called directly, because ProbeBalance chooses by host name and would not recognise the local
    // address.
    auto r = probeDeepSeekBalance(base::Context::Background(), entryFor(srv));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->Text, c.want) << c.name;
    EXPECT_TRUE(r->Supported);
    auto req = srv.Requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.Header("Authorization").value_or(""), "Bearer sk-test");
    EXPECT_EQ(req.Header("Accept").value_or(""), "application/json");
  }
}

// Queued answers are used in order, one per request. The amount is a number here and is rounded to
// two decimals, 3.456 to 3.46; a missing amount counts as zero. The reply names no currency, so
// the symbol is fixed.
TEST(BalanceProbe, KimiAnswers) {
  TestHttpServer srv;
  srv.Enqueue("/v1/users/me/balance", Answer::Text(R"({"status":true,"data":{"available_balance":3.456}})"));
  srv.Enqueue("/v1/users/me/balance", Answer::Text(R"({"status":true,"data":{}})"));
  auto r = probeKimiBalance(base::Context::Background(), entryFor(srv));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Text, "¥3.46");
  r = probeKimiBalance(base::Context::Background(), entryFor(srv));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Text, "¥0.00");
}

// An HTTP failure is reported by its status alone, without the body "no". A reply with status 200
// that is not JSON fails as well.
TEST(BalanceProbe, FailuresAreErrors) {
  TestHttpServer srv;
  srv.Route("/v1/user/balance", Answer::Text("no", 401));
  srv.Route("/v1/users/me/balance", Answer::Text("{not json"));
  auto r = probeDeepSeekBalance(base::Context::Background(), entryFor(srv));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "balance: http 401");
  EXPECT_FALSE(probeKimiBalance(base::Context::Background(), entryFor(srv)).ok());
}

// nlohmann::json turns a braced list of string-keyed pairs into an object and other lists into
// arrays. The extra braces around "message" therefore make "choices" an array with one object;
// removing them would change the shape of the reply.
std::string visionAnswer(const char* content, const char* reasoning) {
  nlohmann::json j = {{"choices", {{{"message", {{"content", content}, {"reasoning_content", reasoning}}}}}}};
  return j.dump();
}

TEST(VisionProbe, SendsThePictureAndTheQuestion) {
  TestHttpServer srv;
  srv.Route("/v1/chat/completions", Answer::Text(visionAnswer("Melon48.", "")));
  auto r = ProbeVision(base::Context::Background(), entryFor(srv));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_TRUE(*r);
  auto req = srv.Requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.Header("Authorization").value_or(""), "Bearer sk-test");
  nlohmann::json body = nlohmann::json::parse(req.body);
  EXPECT_EQ(body["model"], "m");
  EXPECT_EQ(body["max_tokens"], 256);
  EXPECT_FALSE(body.contains("tools"));
  const auto& parts = body["messages"][0]["content"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["type"], "image_url");
  std::string url = parts[0]["image_url"]["url"];
  // Must stop the test on a mismatch: the substr below throws when the URL is shorter than the
  // prefix it cuts off, which is 22 characters long.
  ASSERT_THAT(url, ::testing::StartsWith("data:image/png;base64,"));
  auto png = base::Base64Decode(url.substr(22));
  ASSERT_TRUE(png.ok());
  // A PNG file begins with one non-text byte followed by these three letters.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(*png, std::string(visionProbeImage()));
  EXPECT_EQ(parts[1]["text"], std::string(kVisionProbeQuestion));
}

// Three outcomes are kept apart. The word found in the content or the reasoning means yes; another
// reply, an empty choices list or a 400 means no; 429, 401 and 500 say nothing about the model's
// sight and stay errors, so a passing fault is not taken for a no.
TEST(VisionProbe, Outcomes) {
  // In the bad-characters case the reply has a lone surrogate before the word and a raw 0xFF
  // inside it; both are dropped when the text is normalised. That byte sits in a literal of its
  // own, as a raw string would not translate the escape.
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
    bool sees;
  } cases[] = {
      {"reads the word", Answer::Text(visionAnswer("Melon48.", "")), true, true},
      {"reasoning mentions it", Answer::Text(visionAnswer("", "it says melon 48")), true, true},
      {"bad characters beside the word", Answer::Text(R"({"choices":[{"message":{"content":"\ud800Melon)" "\xFF" R"(48"}}]})"),
       true, true},
      {"cannot see images", Answer::Text(visionAnswer("I cannot see images.", "")), true, false},
      {"no choices", Answer::Text(R"({"choices":[]})"), true, false},
      {"refuses image input", Answer::Text(R"({"error":"image input not supported"})", 400), true, false},
      {"rate limit records nothing", Answer::Text("slow down", 429), false, false},
      {"bad key records nothing", Answer::Text("who?", 401), false, false},
      {"server error records nothing", Answer::Text("boom", 500), false, false},
  };
  for (const Case& c : cases) {
    TestHttpServer srv;
    srv.Route("/v1/chat/completions", c.answer);
    auto r = ProbeVision(base::Context::Background(), entryFor(srv));
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    if (r.ok()) {
      EXPECT_EQ(*r, c.sees) << c.name;
    }
  }
}

TEST(VisionProbe, ErrorTexts) {
  TestHttpServer srv;
  srv.Route("/v1/chat/completions", Answer::Text("boom", 500));
  auto r = ProbeVision(base::Context::Background(), entryFor(srv));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "probe HTTP 500: boom");

  ModelEntry e = entryFor(srv);
  // An empty model name is refused with a message of its own, different from the HTTP failure
  // above.
  e.Model = "";
  EXPECT_EQ(ProbeVision(base::Context::Background(), e).error().Message(), "probe: 模型或 base_url 为空");

  // Nothing listens: a network failure is an error too.
  e = entryFor(srv);
  e.BaseURL = "http://127.0.0.1:1";
  EXPECT_FALSE(ProbeVision(base::Context::Background(), e).ok());
}

// A redirect to another address must not carry the key there.
TEST(Probes, KeyStaysWithTheConfiguredAddress) {
  TestHttpServer configured, elsewhere;
  elsewhere.Route("/v1/chat/completions", Answer::Text(visionAnswer("Melon48.", "")));
  elsewhere.Route("/balance", Answer::Text(R"({"is_available":true})"));
  // Status 307 keeps the method and the body, so the second server receives the same POST. The
  // results of both calls are ignored, since only the recorded headers matter.
  configured.Route("/v1/chat/completions", Answer::Redirect(elsewhere.Url("/v1/chat/completions"), 307));
  configured.Route("/balance", Answer::Redirect(elsewhere.Url("/balance")));
  (void)ProbeVision(base::Context::Background(), entryFor(configured));
  (void)httpGetJSON(base::Context::Background(), configured.Url("/balance"), "sk-test");
  ASSERT_EQ(configured.Requests().size(), 2u);
  for (const auto& req : configured.Requests()) EXPECT_EQ(req.Header("Authorization").value_or(""), "Bearer sk-test");
  ASSERT_EQ(elsewhere.Requests().size(), 2u);  // the redirects were followed
  for (const auto& req : elsewhere.Requests()) {
    EXPECT_FALSE(req.Header("Authorization").has_value()) << req.path;
  }
}

// Only ASCII letters and digits remain, in upper case: the blanks, the dot, the accented letter
// and the underscore all go. This lets "melon 48" and "Melon48." match the same word.
TEST(VisionProbe, NormalizeAlnum) {
  EXPECT_EQ(normalizeAlnum("Melon 48. é_x"), "MELON48X");
}

}  // namespace
}  // namespace mivra::agent
