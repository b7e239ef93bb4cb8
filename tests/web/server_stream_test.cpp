/*
 * Drives a running panel over loopback sockets and checks what a client sees: the event stream,
 * the URLs Listen hands out, and what Close and Relisten do to connections still open. What is
 * broadcast on the hub before a stream opens reaches it inside the snapshot, its first event; what
 * comes later arrives as deltas. The lifecycle tests build their own Server, and where one serves,
 * Serve runs on a second thread that is joined after Close. Time limits here catch stalls and
 * measure no speed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "loopback_client.h"
#include "panel_fixture.h"
#include "web/local_ip.h"
#include "web/records_json.h"

namespace mivra::web::testing {
namespace {

using namespace std::chrono_literals;

Event token(std::string text) {
  Event e;
  e.Kind = "token";
  e.Text = std::move(text);
  return e;
}

// Opens an event stream and reads its head; the connection stays open.
std::unique_ptr<Conn> OpenStream(int port, const std::string& cookie) {
  auto c = std::make_unique<Conn>(port);
  EXPECT_TRUE(c->ok());
  // The cookie argument is a whole header line, name included, so it goes between the line breaks
  // as it stands.
  c->Send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + cookie + "\r\n\r\n");
  auto head = c->ReadHead();
  EXPECT_TRUE(head);
  // EXPECT_TRUE does not leave the function, so a missing head must be kept from being
  // dereferenced here.
  if (head) {
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->Header("content-type"), "text/event-stream");
    EXPECT_EQ(head->Header("cache-control"), "no-cache");
    EXPECT_EQ(head->headers.count("connection"), 1u);
  }
  return c;
}

using PanelStream = PanelTest;

TEST_F(PanelStream, SnapshotFirstThenDeltasInOrder) {
  Event user;
  user.Kind = "user_message";
  user.Text = "q";
  // Both events go out before a stream exists, so the client can learn of them only from the
  // snapshot.
  hub->Broadcast(user);
  hub->Broadcast(token("Hel"));
  auto stream = OpenStream(port, Auth());
  auto first = stream->NextEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "snapshot");
  EXPECT_EQ(first->data, SnapshotJSON(hub->SnapshotCopy()));

  hub->Broadcast(token("lo"));
  Event call;
  call.Kind = "tool_call";
  call.Name = "Bash";
  hub->Broadcast(call);
  auto d1 = stream->NextEvent();
  auto d2 = stream->NextEvent();
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(d1->name, "delta");
  EXPECT_EQ(d1->data, R"({"kind":"token","text":"lo"})");
  // The call was broadcast without an ID; the "1" is filled in between Broadcast and the stream.
  EXPECT_EQ(d2->data, R"({"kind":"tool_call","id":"1","name":"Bash"})");
}

TEST_F(PanelStream, OpenStreamsNeverHoldUpRequestsAndCloseEndsThemPromptly) {
  std::vector<std::unique_ptr<Conn>> streams;
  for (int i = 0; i < 10; ++i) {
    streams.push_back(OpenStream(port, Auth()));
    // Reading the snapshot proves that this stream is already being served, so the count of 10
    // below does not race with streams still opening.
    ASSERT_TRUE(streams.back()->NextEvent());  // the snapshot
  }
  auto state = Request(port, "GET", "/api/state", {Auth()});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_EQ(hub->SubscriberCount(), 10u);

  auto start = std::chrono::steady_clock::now();
  server.Close();
  // A stall bound: streams nobody woke would hold the close for good.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  for (auto& s : streams) EXPECT_TRUE(s->StreamEnded(20s));
  EXPECT_EQ(hub->SubscriberCount(), 0u);
  EXPECT_FALSE(Conn(port).ok());
}

TEST_F(PanelStream, ConnectionsABrowserKeepsIdleDoNotHoldUpClose) {
  // Browsers keep a connection open after its request, and open some ahead of need.
  Conn used(port);
  // With no Connection header, HTTP/1.1 keeps the connection open after the reply.
  ASSERT_TRUE(used.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + Auth() +
                        "\r\n\r\n"));
  ASSERT_TRUE(used.ReadReply());
  Conn ahead(port);
  ASSERT_TRUE(ahead.ok());
  auto start = std::chrono::steady_clock::now();
  server.Close();
  // A stall bound: idle connections would hold the close for their 10-second deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(PanelStream, ReaderThatStopsReadingIsDroppedAndReconnectsToAFullSnapshot) {
  auto stalled = OpenStream(port, Auth());
  ASSERT_TRUE(stalled->NextEvent());
  // Far more than socket buffers hold, so the stream's writer blocks and its
  // queue fills up while the session keeps streaming.
  Event notice;
  notice.Kind = "notice";
  // 2000 pieces of 16 KiB come to about 31 MiB.
  notice.Text = std::string(16 * 1024, 'x');
  const int pieces = 2000;
  hub->Broadcast(token("before "));
  for (int i = 0; i < pieces; ++i) hub->Broadcast(notice);
  hub->Broadcast(token("after"));
  // Checked right after the last Broadcast: the hub has let go of the stalled reader by itself,
  // without Close and without waiting for the client.
  EXPECT_EQ(hub->SubscriberCount(), 0u);

  // The dropped stream delivers what it held, then ends.
  int read = 0;
  while (stalled->NextEvent(2s)) ++read;
  EXPECT_TRUE(stalled->StreamEnded(20s));
  EXPECT_LT(read, pieces);

  auto fresh = OpenStream(port, Auth());
  auto snap = fresh->NextEvent();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->data, SnapshotJSON(hub->SnapshotCopy()));
  // The two tokens join into one message although 2000 notices went out between them, and the
  // snapshot has the "after" the dropped stream may have missed.
  EXPECT_NE(snap->data.find(R"("content":"before after")"), std::string::npos);
}

TEST(PanelLifecycle, ListenAddressForms) {
  auto hub = std::make_shared<Hub>("f", "p", "/ws", "en");
  {
    Server s(hub, kToken);
    // An empty host means loopback, and port 0 lets the system pick a free port, which is then
    // read back from the URL.
    auto url = s.Listen("", 0);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "http://127.0.0.1:" + std::to_string(PortOf(*url)) + "/?t=" + kToken);
  }
  {
    Server s(hub, kToken);
    auto url = s.Listen("::1", 0);
    ASSERT_TRUE(url) << url.error().Message();
    EXPECT_EQ(*url, "http://[::1]:" + std::to_string(PortOf(*url)) + "/?t=" + kToken);
    std::thread t([&] { (void)s.Serve(); });
    // The Host header names port 1, not the real one, and is still accepted. The last argument is
    // the address to connect to.
    auto r = Request(PortOf(*url), "GET", "/api/state", {"Host: [::1]:1", "X-Mivra-Token: " + kToken}, "", "::1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    s.Close();
    t.join();
  }
  {
    Server s(hub, kToken);
    auto url = s.Listen("0.0.0.0", 0);
    ASSERT_TRUE(url);
    // The wildcard is an address to bind, not one to open in a browser, so the URL carries the
    // machine's own address.
    EXPECT_EQ(*url, "http://" + LocalIP() + ":" + std::to_string(PortOf(*url)) + "/?t=" + kToken);
    EXPECT_EQ(url->find("0.0.0.0"), std::string::npos);
  }
  {
    Server s(hub, kToken);
    EXPECT_FALSE(s.Listen("256.1.1.1", 0));
  }
}

TEST(PanelLifecycle, CloseBeforeServeClosesTheListener) {
  auto hub = std::make_shared<Hub>("f", "p", "/ws", "en");
  Server s(hub, kToken);
  auto url = s.Listen("", 0);
  ASSERT_TRUE(url);
  // The system completes connections as soon as the socket listens, so this succeeds although
  // Serve has not run.
  EXPECT_TRUE(Conn(PortOf(*url)).ok());
  s.Close();
  EXPECT_FALSE(Conn(PortOf(*url)).ok());
  EXPECT_TRUE(s.Serve());  // nothing left to serve
  s.Close();
}

TEST_F(PanelStream, RelistenMovesThePanelAndAFailedOneLeavesItClosed) {
  auto old_stream = OpenStream(port, Auth());
  ASSERT_TRUE(old_stream->NextEvent());
  auto url = server.Relisten("127.0.0.1", 0);
  ASSERT_TRUE(url) << url.error().Message();
  const int new_port = PortOf(*url);
  EXPECT_TRUE(old_stream->StreamEnded(20s));
  EXPECT_FALSE(Conn(port).ok());
  auto r = Request(new_port, "GET", "/api/state", {"Host: 127.0.0.1:" + std::to_string(new_port), Auth()});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // Another panel holds new_port: moving onto it fails and the panel stays closed.
  Server other(hub, kToken);
  // This server is never served; holding the port is enough to make the move fail.
  auto taken = other.Listen("127.0.0.1", 0);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(server.Relisten("127.0.0.1", PortOf(*taken)));
  EXPECT_FALSE(Conn(new_port).ok());
  server.Close();  // closes nothing more and does not fail
}

}  // namespace
}  // namespace mivra::web::testing

namespace mivra::web::testing {
namespace {

TEST(PanelToken, RandomTokensAre32LowercaseHexDigitsAndAnEmptyOneNeverReplacesTheToken) {
  auto a = RandomToken();
  auto b = RandomToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);

  Server s(std::make_shared<Hub>("f", "p", "/ws", "en"), *a);
  // An empty token is ignored and the old one stays in force, while a non-empty one replaces it.
  s.SetToken("");
  EXPECT_EQ(s.Token(), *a);
  s.SetToken(*b);
  EXPECT_EQ(s.Token(), *b);
}

}  // namespace
}  // namespace mivra::web::testing
