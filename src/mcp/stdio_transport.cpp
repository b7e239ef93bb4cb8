#include "mcp/stdio_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/chan.h"
#include "base/fd.h"
#include "base/json_read.h"
#include "base/process.h"
#include "base/text.h"
#include "mcp/rpc.h"

namespace mivra::mcp {

using base::Error;

namespace {

constexpr size_t kWriteQueue = 32;
constexpr size_t kFirstLineBuffer = 64 << 10;
constexpr size_t kMaxMessageLine = 16 << 20;

Error lost(std::string text) { return base::WrapAs(std::move(text), ErrConnectionLost()); }

Error errClosed() { return lost("MCP 连接已关闭"); }

using ReplySlot = base::OneSlot<RpcResponse>;

std::string durationText(std::chrono::milliseconds d) { return base::FormatDuration(d); }

}  // namespace

const Error& ErrConnectionLost() {
  static const Error* e = new Error(Error::Sentinel("MCP connection lost"));
  return *e;
}

struct StdioTransport::State : std::enable_shared_from_this<StdioTransport::State> {
  struct WriteReq {
    std::string payload;
    std::shared_ptr<base::OneSlot<base::Status>> done;
  };

  StdioLimits limits;
  base::Process proc;
  base::UniqueFd stdin_fd;   // written only by the writer task
  base::UniqueFd stdout_fd;  // read only by the reader task
  base::Pipe wake;           // a byte here tells the reader to stop

  std::mutex mu;  // guards next_id, pending, closed and fault
  int64_t next_id = 0;
  std::map<int64_t, std::shared_ptr<ReplySlot>> pending;
  bool closed = false;
  // Why the reader gave up on the server, when it refused what it sent.
  std::optional<Error> fault;

  base::Chan<WriteReq> write_ch{kWriteQueue};
  base::Context stop = base::Context::Background();  // ends once, at close; every waiter watches it
  base::CancelFunc stop_fn;
  std::thread writer;  // joined by the one effective close

  explicit State(base::Process p) : proc(std::move(p)) {
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    stop = ctx;
    stop_fn = cancel;
  }

  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }
  void dropPending(int64_t id) {
    std::lock_guard lock(mu);
    pending.erase(id);
  }
  void setFault(Error err) {
    std::lock_guard lock(mu);
    if (!fault) fault = std::move(err);
  }
  std::optional<Error> faultError() {
    std::lock_guard lock(mu);
    return fault;
  }

  void close();
  void closeInBackground();
  struct Wait;
  void watchWrite(std::shared_ptr<base::OneSlot<base::Status>> done, base::Clock::time_point deadline);
  base::Status sendPayload(const base::Context& ctx, std::string payload);
  void writerLoop();
  void readLoop();
  // False when the line is refused and the connection must end.
  bool deliver(std::string_view line);
};

void StdioTransport::State::close() {
  std::map<int64_t, std::shared_ptr<ReplySlot>> waiting;
  {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    waiting.swap(pending);
  }
  for (auto& [id, slot] : waiting) slot->Close();
  stop_fn();
  // Killing the group also releases a writer blocked in write() on a child
  // that stopped reading; only then can the writer be joined.
  (void)proc.KillTree();
  if (writer.joinable()) writer.join();
  stdin_fd.Reset();
  const char byte = 0;
  (void)!::write(wake.write.Get(), &byte, 1);
  proc.Wait();
}

void StdioTransport::State::closeInBackground() {
  // The caller must not wait for the kill and the join; the task keeps the
  // state alive until it is done.
  std::thread([self = shared_from_this()] { self->close(); }).detach();
}

// A context that ends at the deadline, at close, or when the caller's ctx
// ends, whichever comes first. The subscription must outlive the wait.
struct StdioTransport::State::Wait {
  base::Context ctx = base::Context::Background();
  base::CancelFunc cancel;
  base::Subscription on_caller;

  Wait(const base::Context& stop, const base::Context& caller, base::Clock::time_point deadline) {
    auto [c, f] = base::WithDeadline(stop, deadline);
    ctx = c;
    cancel = f;
    // clang 14 cannot capture a structured binding.
    on_caller = caller.OnDone([f = cancel] { f(); });
  }
  ~Wait() {
    on_caller.Reset();
    cancel();
  }
};

void StdioTransport::State::watchWrite(std::shared_ptr<base::OneSlot<base::Status>> done,
                                       base::Clock::time_point deadline) {
  // The caller stopped waiting, but the write limit still holds: a write that
  // never ends means a server that no longer reads.
  std::thread([self = shared_from_this(), done = std::move(done), deadline] {
    Wait w(self->stop, base::Context::Background(), deadline);
    if (!done->Recv(w.ctx).ok() && !self->stop.Done()) self->close();
  }).detach();
}

base::Status StdioTransport::State::sendPayload(const base::Context& ctx, std::string payload) {
  if (isClosed()) return errClosed();
  auto done = std::make_shared<base::OneSlot<base::Status>>();
  {
    Wait queue(stop, ctx, base::Clock::now() + limits.write);
    if (!write_ch.Send(queue.ctx, WriteReq{std::move(payload), done}).ok()) {
      if (stop.Done()) return errClosed();
      if (ctx.Done()) return *ctx.Err();
      closeInBackground();
      return lost("MCP 写入队列阻塞超时(" + durationText(limits.write) + "),server 可能死锁,连接已断开");
    }
  }
  const auto deadline = base::Clock::now() + limits.write;
  Wait write(stop, ctx, deadline);
  auto written = done->Recv(write.ctx);
  if (written.ok()) {
    if (written->ok()) return base::Ok();
    // The server closed its stdin or died before the reader saw its end:
    // the connection is gone, and saying so lets the caller restart it.
    const std::string cause = written->error().Message();
    close();
    return lost("MCP 连接已关闭: " + cause);
  }
  if (stop.Done()) return errClosed();
  if (ctx.Done() && base::Clock::now() < deadline) {
    watchWrite(std::move(done), deadline);
    return *ctx.Err();
  }
  closeInBackground();
  return lost("MCP 写入 stdin 超时(" + durationText(limits.write) + "),server 死锁,连接已断开");
}

void StdioTransport::State::writerLoop() {
  for (;;) {
    auto req = write_ch.Recv(stop);
    if (!req.ok()) return;
    req->payload.push_back('\n');
    req->done->TrySend(base::WriteAll(stdin_fd.Get(), req->payload));
  }
}

bool StdioTransport::State::deliver(std::string_view line) {
  if (base::TrimSpace(line).empty()) return true;
  // Text nested past the limit is no log line: whichever request it answers
  // would wait in vain, so the connection ends with the reason.
  if (base::Status ok = base::CheckOutsideJson(line); !ok.ok()) {
    setFault(base::Wrap("MCP server 的消息被拒绝", ok.error()));
    return false;
  }
  auto resp = DecodeResponse(line);
  // Log lines, notifications and requests from the server are not replies.
  if (!resp.ok() || !resp->id) return true;
  std::shared_ptr<ReplySlot> slot;
  {
    std::lock_guard lock(mu);
    auto it = pending.find(*resp->id);
    if (it == pending.end()) return true;  // late or duplicate
    slot = std::move(it->second);
    pending.erase(it);
  }
  slot->TrySend(std::move(*resp));
  return true;
}

void StdioTransport::State::readLoop() {
  std::string buf;
  buf.reserve(kFirstLineBuffer);
  std::vector<char> chunk(kFirstLineBuffer);
  for (;;) {
    pollfd fds[2] = {{stdout_fd.Get(), POLLIN, 0}, {wake.read.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;  // closed already
    auto n = base::ReadSome(stdout_fd.Get(), chunk.data(), chunk.size());
    if (!n.ok() || *n == 0) break;
    // Only the new bytes can hold a line end: a long line is not searched again.
    size_t from = buf.size();
    buf.append(chunk.data(), *n);
    size_t start = 0;
    bool refused = false;
    for (size_t nl; !refused && (nl = buf.find('\n', from)) != std::string::npos; start = from = nl + 1) {
      refused = !deliver(std::string_view(buf).substr(start, nl - start));
    }
    if (refused) break;
    buf.erase(0, start);
    if (buf.size() > kMaxMessageLine) break;
  }
  close();
}

StdioTransport::StdioTransport(std::shared_ptr<State> st) : st_(std::move(st)) {}

StdioTransport::~StdioTransport() {
  st_->close();
  if (reader_.joinable()) reader_.join();
}

int StdioTransport::Pid() const { return st_->proc.Pid(); }

void StdioTransport::close() { st_->close(); }

base::Status StdioTransport::notify(std::string_view method, const std::optional<nlohmann::json>& params) {
  return st_->sendPayload(base::Context::Background(), EncodeNotification(method, params));
}

base::Result<nlohmann::json> StdioTransport::call(const base::Context& ctx, std::string_view method,
                                               const std::optional<nlohmann::json>& params) {
  State& st = *st_;
  int64_t id = 0;
  auto slot = std::make_shared<ReplySlot>();
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return errClosed();
    id = ++st.next_id;
    st.pending[id] = slot;
  }
  if (base::Status sent = st.sendPayload(ctx, EncodeRequest(id, method, params)); !sent.ok()) {
    st.dropPending(id);
    return sent.error();
  }
  base::Result<RpcResponse> reply = base::Error("");
  {
    State::Wait w(st.stop, ctx, base::Clock::now() + st.limits.request);
    reply = slot->Recv(w.ctx);
  }
  if (reply.ok()) return ResponseResult(std::move(*reply));
  if (reply.error().Is(base::ErrClosed())) return st.faultError().value_or(lost("MCP 连接中断"));
  if (st.stop.Done()) return errClosed();
  st.dropPending(id);
  if (ctx.Done()) return *ctx.Err();
  return Error("MCP 请求超时(" + std::string(method) + ")");
}

base::Result<std::unique_ptr<StdioTransport>> newStdioTransport(const std::string& command,
                                                                const std::vector<std::string>& args,
                                                                const std::map<std::string, std::string>& env,
                                                                StdioLimits limits) {
  base::SpawnOptions opts;
  opts.argv.push_back(command);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) opts.env_set.push_back(k + "=" + v);
  opts.stdin_from = base::StdinFrom::kPipe;
  opts.output = base::OutputTo::kStdout;
  auto wake = base::MakePipe();
  if (!wake.ok()) return wake.error();
  auto proc = base::Spawn(opts);
  if (!proc.ok()) return base::WrapAs("启动 MCP server 失败: " + proc.error().Message(), proc.error());
  auto st = std::make_shared<StdioTransport::State>(*proc);
  st->limits = limits;
  st->wake = std::move(*wake);
  st->stdin_fd = proc->TakeStdin();
  st->stdout_fd = proc->TakeStdout();
  st->writer = std::thread([s = st.get()] { s->writerLoop(); });
  std::unique_ptr<StdioTransport> t(new StdioTransport(st));
  t->reader_ = std::thread([s = st.get()] { s->readLoop(); });
  return t;
}

}  // namespace mivra::mcp
