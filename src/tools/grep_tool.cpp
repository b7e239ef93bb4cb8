#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "tools/file_paths.h"
#include "tools/grep_scan.h"
#include "tools/search_tools.h"
#include "tools/walk.h"

namespace mivra::tools {
namespace {

constexpr char kBadRegex[] = "正则错误: ";
constexpr char kTruncated[] = "... 结果被截断";

// A file may add at most this many lines: one more than the output holds,
// which is enough to learn that the output was cut.
constexpr size_t kPerFileCap = kGrepMaxMatches + 1;
constexpr size_t kMaxQueued = 64;  // batches

// The output in file order, however the files finish.
class OrderedOutput {
 public:
  // Appends f's lines, stopping at the limit; false once the search is over.
  bool Append(FileMatches f) {
    if (matches_ + f.count <= kGrepMaxMatches) {
      text_ += f.text;
      matches_ += f.count;
      return true;
    }
    size_t cut = 0;
    for (size_t room = kGrepMaxMatches - matches_; room > 0; --room) cut = f.text.find('\n', cut) + 1;
    text_.append(f.text, 0, cut).append(kTruncated).push_back('\n');
    matches_ = kGrepMaxMatches;
    return false;
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  size_t matches_ = 0;
};

// Files go to the workers in runs of up to this many, so that the locks,
// wake-ups and reordering are paid once per run rather than once per file.
// The runs start at one file and grow by one for every kRampFiles walked, so
// that a tree of a few large files is still spread over all the workers.
constexpr size_t kBatchFiles = 32;
constexpr size_t kRampFiles = 32;

struct Job {
  std::string path;
  OpenCheck check;
};

struct Batch {
  size_t index;
  std::vector<Job> files;
};

// The walk (on the calling thread) queues the files in lexical order, in
// batches; the workers scan the batches in parallel and whoever completes the
// next batch in order appends it, so the output is that of a one-by-one
// search. Once the limit is reached the walk and the workers stop.
class ParallelGrep {
 public:
  ParallelGrep(const RE2& re, std::string_view pattern) : re_(re), pattern_(pattern) {}

  std::string Run(const std::string& root, const std::string& glob, unsigned threads) {
    std::vector<std::thread> workers;
    try {
      for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still finish the search.
    }
    if (workers.empty()) {
      FileScanner scanner(re_, pattern_);
      walk(root, glob, [&](Batch b) { return out_.Append(scan(scanner, b)); });
    } else {
      walk(root, glob, [&](Batch b) { return queue(std::move(b)); });
    }
    {
      std::lock_guard lock(mu_);
      walked_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers) t.join();
    return out_.Take();
  }

 private:
  // Walks root, handing each full batch and the last one to hand; false from
  // hand stops the walk.
  template <typename Hand>
  void walk(const std::string& root, const std::string& glob, Hand hand) {
    Batch batch{0, {}};
    bool going = true;
    size_t seen = 0;
    WalkFiles(root, kWalkSkipDirs, [&](const WalkEntry& e) {
      // Special files are never opened: a FIFO or a device could block.
      if (e.kind == EntryKind::Other) return WalkStep::Continue;
      if (!glob.empty() && !base::paths::Matches(glob, e.name)) return WalkStep::Continue;
      batch.files.push_back(Job{e.path, e.kind == EntryKind::Regular ? OpenCheck::Regular : OpenCheck::Verify});
      if (batch.files.size() < std::clamp<size_t>(++seen / kRampFiles, 1, kBatchFiles)) return WalkStep::Continue;
      size_t next = batch.index + 1;
      going = hand(std::exchange(batch, Batch{next, {}}));
      return going ? WalkStep::Continue : WalkStep::Stop;
    });
    if (going && !batch.files.empty()) hand(std::move(batch));
  }

  // The matches of a batch, at most as many as the output can still use.
  FileMatches scan(FileScanner& scanner, const Batch& b) {
    FileMatches all;
    for (const Job& job : b.files) {
      if (stop_.load(std::memory_order_relaxed)) break;
      FileMatches f = scanner.Scan(job.path, kPerFileCap - all.count, job.check);
      all.text += f.text;
      all.count += f.count;
      if (all.count >= kPerFileCap) break;
    }
    return all;
  }

  bool queue(Batch b) {
    std::unique_lock lock(mu_);
    space_.wait(lock, [&] { return jobs_.size() < kMaxQueued || done_; });
    if (done_) return false;
    jobs_.push_back(std::move(b));
    ready_.notify_one();
    return true;
  }

  void work() {
    FileScanner scanner(re_, pattern_);
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return !jobs_.empty() || walked_ || done_; });
      if (done_ || jobs_.empty()) return;
      Batch batch = std::move(jobs_.front());
      jobs_.pop_front();
      space_.notify_one();
      lock.unlock();
      FileMatches found = scan(scanner, batch);
      lock.lock();
      finished_.emplace(batch.index, std::move(found));
      for (auto it = finished_.begin(); !done_ && it != finished_.end() && it->first == next_; ++next_) {
        if (!out_.Append(std::move(it->second))) done_ = true;
        it = finished_.erase(it);
      }
      if (done_) {
        stop_.store(true, std::memory_order_relaxed);
        ready_.notify_all();
        space_.notify_all();
      }
    }
  }

  const RE2& re_;
  std::string_view pattern_;
  std::atomic<bool> stop_{false};  // done_, read without the lock
  std::mutex mu_;
  std::condition_variable ready_, space_;
  // Guarded by mu_:
  std::deque<Batch> jobs_;
  std::map<size_t, FileMatches> finished_;  // scanned, waiting for earlier batches
  size_t next_ = 0;                         // index of the next batch to append
  bool walked_ = false;
  bool done_ = false;  // the limit was reached
  OrderedOutput out_;
};

unsigned scanThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

FileResult GrepFile(const FileArgs& args) {
  std::string pattern = argStr(args, "pattern");
  if (pattern.empty()) return Fail(kNoPattern);
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2 re(pattern, opts);
  if (!re.ok()) return Fail(kBadRegex + re.error());
  std::string path = argStr(args, "path");
  auto root = AbsPath(path.empty() ? "." : path);
  if (!root.ok()) return Fail(kPathError + root.error().Message());
  struct stat st;
  if (stat(root->c_str(), &st) != 0) return Fail(kNoSuchPath + base::ErrnoError("stat " + *root, errno).Message());

  std::string out;
  if (!S_ISDIR(st.st_mode)) {
    OrderedOutput single;
    single.Append(FileScanner(re, pattern).Scan(*root, kPerFileCap, OpenCheck::Verify));
    out = single.Take();
  } else {
    out = ParallelGrep(re, pattern).Run(*root, argStr(args, "glob"), scanThreads());
  }
  if (out.empty()) return Done(kNoMatch);
  return Done(std::move(out));
}

}  // namespace mivra::tools
