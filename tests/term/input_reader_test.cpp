#include "term/input_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <stdexcept>

#include "base/error.h"
#include "base/fd.h"

namespace mivra::term {
namespace {

using namespace std::chrono_literals;

// Lowers the open-file limit so that no new descriptor can be made, for the
// scope's lifetime.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 3;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(TermInputReader, RefusesToStartWithoutAWayToStopIt) {
  base::Pipe input = base::MakePipe().take();
  auto inbox = std::make_shared<Inbox>(16);
  // The sanitizers look types up in files of their own the first time they
  // meet them: meet them here, while descriptors can still be opened.
  { InputReader warm(input.read.Get(), -1, 50ms, 500ms, inbox); }
  {
    base::Error warm = base::Wrap("wake-up pipe", base::ErrnoError("pipe", EMFILE));
    std::runtime_error thrown(warm.Message());
    (void)thrown.what();
  }
  std::string error;
  std::optional<NoNewDescriptors> limit(std::in_place);
  try {
    InputReader reader(input.read.Get(), -1, 50ms, 500ms, inbox);
    limit.reset();
  } catch (const std::runtime_error& e) {
    limit.reset();
    error = e.what();
  }
  EXPECT_NE(error.find("wake-up pipe"), std::string::npos) << "no error: " << error;
}

}  // namespace
}  // namespace mivra::term
