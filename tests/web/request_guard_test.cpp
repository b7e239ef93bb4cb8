/*
 * Calls the request checks, the address choice and the file lookup directly, with strings in and a
 * verdict or answer out, so no socket is needed. The guard tests cover the Host and Origin
 * headers, the token and the content type. The last two cover which local address is picked and
 * how a request path becomes a status with a type or a redirect.
 */
#include "web/request_guard.h"

#include <gtest/gtest.h>

#include "web/local_ip.h"
#include "web/static_files.h"

namespace mivra::web {
namespace {

TEST(RequestGuard, HostHeaderNamesOnlyTheListenerTheLanAddressOrLoopback) {
  const std::vector<std::string> allowed = {"0.0.0.0", "192.168.1.20"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1:8080", true},  {"localhost:8080", true}, {"LOCALHOST.:1", true},
      {"[::1]:8080", true},      {"127.8.9.1", true},      {"192.168.1.20:9", true},
      {"", true},  // no Host at all: no name to rebind
      {"evil.example:8080", false}, {"192.168.1.21:8080", false}, {"localhost.evil.example", false},
      {"[::2]:8080", false},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(HostAllowed(host, allowed), want) << host;
}

TEST(RequestGuard, OriginMustBeThePanelsOwn) {
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_TRUE(OriginAllowed("HTTP://LocalHost:8080", "localhost:8080"));
  EXPECT_FALSE(OriginAllowed("http://evil.example", "127.0.0.1:8080"));
  // The port counts as part of the origin, so another server on the same machine is refused.
  EXPECT_FALSE(OriginAllowed("http://127.0.0.1:8081", "127.0.0.1:8080"));
  // Browsers send the word "null" for an origin they will not name, such as a sandboxed frame.
  EXPECT_FALSE(OriginAllowed("null", "127.0.0.1:8080"));
  EXPECT_FALSE(OriginAllowed("", "127.0.0.1:8080"));
}

TEST(RequestGuard, TokenAndContentType) {
  EXPECT_TRUE(TokenEquals("abc", "abc"));
  EXPECT_FALSE(TokenEquals("abc", "abd"));
  EXPECT_FALSE(TokenEquals("abc", "ab"));
  EXPECT_FALSE(TokenEquals("", ""));  // a panel without a token admits nobody

  EXPECT_TRUE(IsJsonContentType("application/json"));
  EXPECT_TRUE(IsJsonContentType("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(IsJsonContentType("text/plain"));
  // A plain HTML form can post this type to another site without a preflight request, so it must
  // not pass as JSON.
  EXPECT_FALSE(IsJsonContentType("application/x-www-form-urlencoded"));
  EXPECT_FALSE(IsJsonContentType(""));
}

TEST(LocalIP, PrefersRoutableThenLinkLocalThenLoopback) {
  EXPECT_EQ(SelectHostIP({"127.0.0.1", "169.254.3.4", "10.0.0.7", "10.0.0.8"}), "10.0.0.7");
  EXPECT_EQ(SelectHostIP({"169.254.3.4", "169.254.9.9"}), "169.254.3.4");
  EXPECT_EQ(SelectHostIP({"127.0.0.1"}), "127.0.0.1");
  EXPECT_EQ(SelectHostIP({}), "127.0.0.1");
}

TEST(StaticFiles, FileTreeAnswers) {
  const base::EmbeddedFile files[] = {{"index.html", "<p>"}, {"vendor/lib.js", "js"}, {"styles.css", "css"}};
  struct Case {
    std::string path;
    int status;
    std::string type_or_location;
  };
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/vendor/lib.js", 200, "text/javascript; charset=utf-8"},
      {"/styles.css", 200, "text/css; charset=utf-8"},
      {"/vendor", 301, "/vendor/"},
      {"//vendor", 301, "/vendor/"},  // never "//vendor/": a redirect to the host "vendor"
      {"///vendor", 301, "/vendor/"},
      {"/vendor/", 404, "text/plain; charset=utf-8"},
      {"/../index.html", 404, "text/plain; charset=utf-8"},
      {"/api/events/", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    FileAnswer a = ServeFile(files, c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    // The third column is read by status: a redirect target for 301, otherwise a content type.
    // "/vendor" therefore expects "/vendor/", which itself answers 404 in the next cases.
    EXPECT_EQ(a.status == 301 ? a.location : a.content_type, c.type_or_location) << c.path;
  }
}

}  // namespace
}  // namespace mivra::web
