#include "codegraph/ts_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mivra::codegraph {
namespace {

// One parse thread serving one caller thread: starting a thread per file
// costs more than parsing a small file. Shared by the caller and the parse
// thread; whichever leaves last frees it.
struct Runner {
  std::mutex mu;
  std::condition_variable cv;
  // guarded by mu:
  bool has_job = false;
  bool done = false;
  bool quit = false;
  const syntax::Language* lang = nullptr;
  std::string content;
  std::chrono::seconds limit{1};
  std::optional<syntax::Tree> tree;

  static void loop(std::shared_ptr<Runner> r) {
    std::unique_lock lock(r->mu);
    for (;;) {
      r->cv.wait(lock, [&] { return r->has_job || r->quit; });
      if (r->quit) return;
      const syntax::Language* lang = r->lang;
      const auto limit = r->limit;
      std::string content = std::move(r->content);
      lock.unlock();
      auto parsed = syntax::Parse(*lang, content, limit);
      lock.lock();
      if (parsed.ok()) r->tree = std::move(parsed).take();
      r->has_job = false;
      r->done = true;
      r->cv.notify_all();
    }
  }
};

// The calling thread's runner; it ends its parse thread when the calling
// thread ends, or abandons it to a parse that does not finish in time.
class RunnerSlot {
 public:
  ~RunnerSlot() { release(); }
  Runner& get() {
    if (!r_) {
      r_ = std::make_shared<Runner>();
      std::thread(Runner::loop, r_).detach();
    }
    return *r_;
  }
  void release() {
    if (!r_) return;
    {
      std::lock_guard lock(r_->mu);
      r_->quit = true;
    }
    r_->cv.notify_all();
    r_.reset();
  }

 private:
  std::shared_ptr<Runner> r_;
};

}  // namespace

std::chrono::seconds ParseLimit(std::string_view content) { return std::chrono::seconds(content.size() / 102400 + 1); }

std::optional<syntax::Tree> ParseWithLimit(const syntax::Language& lang, std::string_view content) {
  const auto limit = ParseLimit(content);
  thread_local RunnerSlot slot;
  Runner& r = slot.get();
  std::unique_lock lock(r.mu);
  r.lang = &lang;
  r.content.assign(content);
  r.limit = limit;
  r.tree.reset();
  r.done = false;
  r.has_job = true;
  r.cv.notify_all();
  if (!r.cv.wait_for(lock, limit + std::chrono::seconds(2), [&] { return r.done; })) {
    // The parse thread stops at the runtime's own limit and then quits;
    // this thread gets a new one for its next file.
    lock.unlock();
    slot.release();
    return std::nullopt;
  }
  return std::move(r.tree);
}

std::unique_ptr<Query> CompileQuery(const TSLanguage* grammar, std::string_view source) {
  uint32_t offset = 0;
  TSQueryError err = TSQueryErrorNone;
  TSQuery* q = ts_query_new(grammar, source.data(), static_cast<uint32_t>(source.size()), &offset, &err);
  if (q == nullptr) return nullptr;
  auto out = std::make_unique<Query>();
  out->q.reset(q);
  for (uint32_t i = 0; i < ts_query_capture_count(q); ++i) {
    uint32_t len = 0;
    const char* name = ts_query_capture_name_for_id(q, i, &len);
    out->capture_names.emplace_back(name, len);
  }
  return out;
}

std::string_view NodeText(TSNode node, std::string_view content) {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (start > end || end > content.size()) return {};
  return content.substr(start, end - start);
}

}  // namespace mivra::codegraph
