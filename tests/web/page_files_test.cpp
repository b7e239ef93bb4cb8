#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "loopback_client.h"
#include "panel_fixture.h"

namespace mivra::web::testing {
namespace {

// A server left with its own page serves the page compiled into the program,
// and every script and style sheet that page names is there too, without the
// token: a reloaded page has it only in its own storage.
TEST(PanelPage, ServesTheCompiledPageAndEveryFileItNames) {
  Server s(std::make_shared<Hub>("f", "p", "/ws", "zh"), kToken);
  auto url = s.Listen("", 0);
  ASSERT_TRUE(url) << url.error().Message();
  const int port = PortOf(*url);
  std::thread serving([&] { (void)s.Serve(); });

  auto index = Request(port, "GET", "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index->Header("content-security-policy").find("unsafe"), std::string::npos);

  const std::regex ref(R"re((?:src|href)="([^"]+)")re");
  std::vector<std::string> named;
  for (std::sregex_iterator it(index->body.begin(), index->body.end(), ref), end; it != end; ++it) {
    named.push_back((*it)[1]);
  }
  EXPECT_EQ(named.size(), 8u);  // the style sheet, three libraries and the page's four scripts
  for (const auto& file : named) {
    EXPECT_EQ(file.find(':'), std::string::npos) << file << " is not a path of the panel's own";
    auto r = Request(port, "GET", "/" + file);
    ASSERT_TRUE(r) << file;
    EXPECT_EQ(r->status, 200) << file;
    EXPECT_GT(r->body.size(), 100u) << file;
    const bool css = file.size() > 4 && file.substr(file.size() - 4) == ".css";
    EXPECT_EQ(r->Header("content-type"), css ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8") << file;
  }
  s.Close();
  serving.join();
}

}  // namespace
}  // namespace mivra::web::testing
