// The workers of one parallel() batch. They run beside the script thread,
// which waits for all of them, and never touch the engine.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/json_writer.h"
#include "workflow/host.h"

namespace mivra::workflow {
namespace {

// Built by position as {OK, Result, Error}.
struct batchResult {
  bool OK = false;
  std::string Result;
  std::string Error;
};

// Counts the free places, so at most n workers run at once. n must be positive, or acquire would
// wait forever.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  void acquire() {
    std::unique_lock lock(mu_);
    // The predicate covers spurious wake-ups and a place freed before the wait began.
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

batchResult runOne(const RunState& st, Slots& slots, int64_t seq, const std::string& payload) {
  ResultStore* store = st.opts->Results;
  if (store != nullptr) {
    // A stored result is answered before taking a slot, so replayed calls never queue behind
    // running ones. Workers share the store, so its Get and Put must bear concurrent calls.
    if (std::optional<std::string> cached = store->Get(seq)) return {true, std::move(*cached), ""};
  }
  slots.acquire();
  // Gives the slot back on every return below; a lost slot could leave other workers waiting and
  // the batch unjoined.
  struct Release {
    Slots& s;
    ~Release() { s.release(); }
  } release{slots};
  base::Result<AgentCall> call = parseAgentCall(payload);
  if (!call.ok()) return {false, "", "参数解析失败: " + call.error().Message()};
  // Asked after the wait for a slot, so workers still queued when the run is cancelled finish
  // without calling Exec.
  if (std::optional<base::Error> err = st.ctx.Err()) return {false, "", err->Message()};
  base::Result<std::string> out = st.opts->Exec(st.ctx, *call);
  if (!out.ok()) return {false, "", out.error().Message()};
  // Failures are not stored, so the same seq runs again next time.
  if (store != nullptr) store->Put(seq, *out);
  return {true, std::move(out).value(), ""};
}

}  // namespace

std::string runBatch(const RunState& st, int64_t firstSeq, const std::vector<std::string>& payloads) {
  // Sized before any thread starts: each worker writes only its own element, which needs no lock
  // as long as the vector never grows.
  std::vector<batchResult> results(payloads.size());
  Slots slots(st.concurrency);
  {
    std::vector<std::jthread> workers;
    workers.reserve(payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
      // i is copied because the loop goes on changing it. With firstSeq 5, three payloads get 5, 6
      // and 7.
      workers.emplace_back([&, i] { results[i] = runOne(st, slots, firstSeq + static_cast<int64_t>(i), payloads[i]); });
    }
  }  // jthreads join here
  base::JsonWriter w;
  w.BeginArray();
  // Answers follow payload order, whichever worker finished first.
  for (const batchResult& r : results) {
    w.BeginObject().Key("ok").Bool(r.OK).Key("result").String(r.Result);
    if (!r.Error.empty()) w.Key("error").String(r.Error);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

}  // namespace mivra::workflow
