// How the interactive session reads a turn: one thread for the whole turn,
// however many times the loop asks for the next message.

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "tests/support/headless_turn.h"
#include "tests/support/http_server.h"
#include "tests/support/model_script.h"
#include "tests/support/temp_home.h"

namespace {

std::atomic<int> threadsStarted{0};

}  // namespace

// Threads are counted where they are made: this definition stands before the
// C library's (and a sanitizer's) for the whole test program, and passes
// every call on.
extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  threadsStarted.fetch_add(1);
  return next(t, attr, fn, arg);
}

namespace mivra::tui {
namespace {

using namespace std::chrono_literals;
using testing::Step;

// Pieces far enough apart to be read one by one: a thread per read would
// start one for each.
class TurnReaderTest : public testing::TempHomeTest {};

TEST_F(TurnReaderTest, OneThreadReadsTheWholeTurn) {
  constexpr int kPieces = 200;
  testing::ScriptedAnswer a;
  for (int i = 0; i < kPieces; ++i) a.pieces.push_back("p" + std::to_string(i) + " ");
  testing::Answer paced = testing::ModelAnswer(a);
  std::vector<Step> steps;
  for (Step& s : paced.stream) {
    steps.push_back(std::move(s));
    steps.push_back(Step::Pause(10ms));
  }
  paced.stream = std::move(steps);
  testing::TestHttpServer server;
  server.Route(testing::kCompletions, paced);
  const std::string dir = (home_.Path() / "ws").string();
  std::filesystem::create_directories(dir);

  const int before = threadsStarted.load();
  testing::HeadlessTurn turn = testing::RunHeadlessTurn(server.Url(""), dir);
  const int started = threadsStarted.load() - before;

  ASSERT_EQ(turn.error, "");
  EXPECT_GT(turn.answer_bytes, 0u);
  ASSERT_GE(turn.reads, 40) << "the pieces were joined into too few reads to tell";
  // The loop's input reader, the turn's worker, its reader and what the
  // client and timers start once: a handful, not one per read.
  EXPECT_LT(started, 15) << turn.reads << " reads";
}

}  // namespace
}  // namespace mivra::tui
