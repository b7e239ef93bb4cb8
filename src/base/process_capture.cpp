// Capture: run a child to its end, feeding stdin and collecting output in one
// poll loop, so a child that fills one pipe while we write another never
// deadlocks the two of us.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/process.h"
#include "base/wake_pipe.h"

namespace mivra::base {

namespace {

// After the tree is killed, how long to keep reading what is left in the
// pipes. Only a descendant that left the process group can hold them longer.
constexpr auto kDrainAfterKill = std::chrono::seconds(2);

struct Loop {
  UniqueFd in, out, err;
  const WakePipe* wake = nullptr;
  std::string_view input;
  Captured* result = nullptr;
  bool killed = false;
  Clock::time_point give_up{};
};

// Reads once from fd into dst; closes fd at end of stream or on error.
void pump(UniqueFd& fd, std::string& dst) {
  char buf[16384];
  Result<size_t> n = ReadSome(fd.Get(), buf, sizeof buf);
  if (!n.ok() || *n == 0) {
    fd.Reset();
    return;
  }
  dst.append(buf, *n);
}

// Writes what the pipe takes now; closes stdin when done or when the child
// stopped reading (EPIPE).
void feed(Loop& l) {
  ssize_t n = ::write(l.in.Get(), l.input.data(), l.input.size());
  if (n > 0) l.input.remove_prefix(static_cast<size_t>(n));
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || l.input.empty()) l.in.Reset();
}

int pollTimeout(const Loop& l) {
  if (!l.killed) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(l.give_up - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left) + 1;
}

void runLoop(Loop& l, const Process& p) {
  while (l.out || l.err) {
    if (l.killed && Clock::now() >= l.give_up) return;
    pollfd fds[4];
    int n = 0;
    auto add = [&](const UniqueFd& fd, short events) {
      fds[n] = pollfd{fd.Get(), events, 0};
      return fd ? n++ : -1;
    };
    int iout = add(l.out, POLLIN), ierr = add(l.err, POLLIN), iin = add(l.in, POLLOUT);
    int iwake = -1;
    if (!l.killed) {
      fds[n] = pollfd{l.wake->ReadFd(), POLLIN, 0};
      iwake = n++;
    }
    if (::poll(fds, static_cast<nfds_t>(n), pollTimeout(l)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto ready = [&](int i) { return i >= 0 && fds[i].revents != 0; };
    if (ready(iwake)) {
      (void)p.KillTree();
      l.killed = true;
      l.in.Reset();
      l.give_up = Clock::now() + kDrainAfterKill;
    }
    if (ready(iout)) pump(l.out, l.result->out);
    if (ready(ierr)) pump(l.err, l.result->err);
    if (ready(iin) && l.in) feed(l);
  }
}

}  // namespace

Result<Captured> Capture(const Context& ctx, SpawnOptions opts, std::string_view input) {
  if (!input.empty()) opts.stdin_from = StdinFrom::kPipe;
  if (opts.output == OutputTo::kNull) opts.output = OutputTo::kJoint;
  WakePipe wake = MIVRA_TRY(WakePipe::Make());
  Process p = MIVRA_TRY(Spawn(opts));

  Captured result;
  Loop l;
  l.in = p.TakeStdin();
  l.out = p.TakeStdout();
  l.err = p.TakeStderr();
  l.wake = &wake;
  l.input = input;
  l.result = &result;
  if (l.in && input.empty()) l.in.Reset();
  if (l.in && !SetNonBlocking(l.in.Get()).ok()) l.in.Reset();
  {
    // Declared after the pipe it writes to, so it is gone before the pipe is.
    Subscription sub = ctx.OnDone([&wake] { wake.Wake(); });
    runLoop(l, p);
  }
  l.in.Reset();
  l.out.Reset();
  l.err.Reset();

  if (!l.killed) {
    Result<ExitState> st = p.Wait(ctx);
    if (st.ok()) {
      result.state = *st;
      result.status = st->Err();
      return result;
    }
    (void)p.KillTree();
  }
  result.state = p.Wait();
  result.status = *ctx.Err();
  return result;
}

Result<Captured> Capture(Clock::duration timeout, SpawnOptions opts, std::string_view input) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), timeout);
  Result<Captured> r = Capture(ctx, std::move(opts), input);
  cancel();
  return r;
}

}  // namespace mivra::base
