/*
 * Decides whether a root may be indexed, then keeps one current graph for it: a quick build first,
 * replaced later by a precise one where Go sources allow. A build notes generation_ before it
 * starts, Invalidate raises it, and install refuses a result whose number no longer matches.
 * Prewarm, GetGraph, Reindex and the delayed rebuild share build_mu_ for quick builds, while the
 * precise build runs beside them. Background threads hold a shared pointer to the Index, so it
 * outlives their work.
 */
#include "codegraph/index.h"

#include <sys/stat.h>

#include <thread>

#include "base/paths.h"
#include "codegraph/child_build.h"

namespace mivra::codegraph {

std::string Token(Status s) {
  switch (s) {
    case Status::kLoading: return "loading";
    case Status::kReady: return "ready";
    case Status::kStale: return "stale";
    case Status::kDisabled: return "disabled";
    case Status::kDegraded: return "degraded";
    default: return "idle";
  }
}

bool isAncestor(const std::string& dir, const std::string& target) {
  auto rel = base::paths::Rel(dir, target);
  if (!rel.ok()) return false;
  const std::string& r = *rel;
  // From "/home/a", the target "/home/a/w" is "w" and counts; "/home/b" is "../b" and the
  // directory itself is ".", which do not. Testing for "../" rather than ".." keeps a child named
  // "..x" inside.
  return !(r == ".." || r.starts_with("../") || r == ".");
}

// Refusals come before the markers, so a home directory that holds a .git is still refused. A root
// with neither outcome may be indexed on demand, but Prewarm leaves it alone.
RootClass classifyRoot(const std::string& root, const std::string& home) {
  auto abs = base::paths::Abs(root);
  if (!abs.ok()) return {true, false, "无法解析工作目录的绝对路径"};
  const std::string path = base::paths::Clean(*abs);
  // Only a filesystem root is its own parent.
  if (base::paths::Dir(path) == path) return {true, false, "工作目录是文件系统根目录"};
  if (!home.empty()) {
    const std::string h = base::paths::Clean(home);
    if (h == path) return {true, false, "工作目录是用户主目录(范围过大)"};
    if (isAncestor(path, h)) return {true, false, "工作目录是主目录的上级(范围过大)"};
  }
  static constexpr std::string_view kSystem[] = {"/",        "/usr",     "/etc",          "/var",
                                                 "/tmp",     "/opt",     "/bin",          "/sbin",
                                                 "/System",  "/Library", "/Applications", "/Volumes",
                                                 "/private", "/Users",   "/home",         "/root"};
  for (auto s : kSystem) {
    // Just the directory itself is refused: "/tmp" is, "/tmp/app" is not.
    if (path == s) return {true, false, "工作目录是系统目录(范围过大)"};
  }
  static constexpr std::string_view kMarkers[] = {".git",          ".hg",      ".svn",     "go.mod",     "package.json",
                                                  "Cargo.toml",    "pyproject.toml", "setup.py", "pom.xml",
                                                  "build.gradle",  "composer.json",  "Gemfile",  "CMakeLists.txt"};
  for (auto m : kMarkers) {
    struct stat st {};
    // Existence is enough, so a .git that is a plain file counts as well as a directory.
    if (::stat(base::paths::Join({path, m}).c_str(), &st) == 0) return {false, true, ""};
  }
  return {false, false, "未检测到项目标志(.git/go.mod/package.json 等),不自动预建图谱"};
}

Index::Index(std::string root, IndexOptions opts) : root_(std::move(root)), opts_(std::move(opts)) {
  if (!opts_.build) opts_.build = buildViaSubprocess;
  std::string home;
  if (opts_.home) {
    // A home given in the options wins even when it is empty, which turns the home checks off; so
    // does a failed lookup.
    home = *opts_.home;
  } else if (auto h = base::paths::HomeDir(); h.ok()) {
    home = *h;
  }
  RootClass c = classifyRoot(root_, home);
  forbidden_ = c.forbidden;
  is_project_ = c.project;
  reason_ = c.reason;
  setStatus(forbidden_ ? Status::kDisabled : Status::kIdle);
}

std::shared_ptr<Index> Index::NewIndex(const std::string& root, IndexOptions opts) {
  // The constructor is private, out of reach of make_shared, and the object must be owned by a
  // shared_ptr before shared_from_this can work.
  return std::shared_ptr<Index>(new Index(root, std::move(opts)));
}

Index::~Index() {
  std::lock_guard lock(rebuild_mu_);
  if (rebuild_timer_) rebuild_timer_->Stop();
}

Index::GraphPtr Index::current(uint64_t* gen) const {
  // Graph and generation are read under one lock, so they describe the same moment.
  std::lock_guard lock(mu_);
  if (gen) *gen = generation_;
  return g_;
}

base::Result<Assembled> Index::buildQuick() { return opts_.build(root_, "quick"); }

bool Index::install(const Assembled& a, uint64_t gen, bool precise, const std::string& sig) {
  std::lock_guard lock(mu_);
  // A build that noted generation 4 is turned away once Invalidate has made it 5. A quick graph
  // that is stored clears g_precise_, which lets maybePrecise run again.
  if (gen != generation_) return false;
  g_ = a.graph;
  g_precise_ = precise;
  if (precise) go_sig_ = sig;
  return true;
}

void Index::Prewarm() {
  if (forbidden_) return setStatus(Status::kDisabled);
  if (!is_project_) return setStatus(Status::kIdle);
  setStatus(Status::kLoading);
  std::thread([self = shared_from_this()] {
    std::lock_guard build(self->build_mu_);
    uint64_t gen = 0;
    // A query may have taken build_mu_ first and installed a graph already.
    if (self->current(&gen)) return self->setStatus(Status::kReady);
    auto built = self->buildQuick();
    if (!built.ok()) return self->setStatus(Status::kIdle);
    if (!self->install(*built, gen, false)) {
      // Invalidate schedules nothing while the status is kLoading, so the rebuild has to be
      // requested here.
      self->setStatus(Status::kStale);
      return self->scheduleRebuild();
    }
    self->setStatusBuilt(built->degraded);
  }).detach();
}

base::Result<std::shared_ptr<const Graph>> Index::GetGraph() {
  if (forbidden_) return GraphPtr(std::make_shared<Graph>());
  std::unique_lock build(build_mu_);
  uint64_t gen = 0;
  if (GraphPtr g = current(&gen)) {
    // Released first so that other queries do not wait while maybePrecise examines the Go sources.
    build.unlock();
    maybePrecise();
    return g;
  }
  auto built = buildQuick();
  if (!built.ok()) {
    setStatus(Status::kIdle);
    return std::move(built).error();
  }
  GraphPtr g = built->graph;
  if (!install(*built, gen, false)) {
    // A file changed while this graph was built: it answers this query but
    // is not kept, and a fresh build follows.
    setStatus(Status::kStale);
    build.unlock();
    scheduleRebuild();
    return g;
  }
  build.unlock();
  setStatusBuilt(built->degraded);
  if (!built->degraded) maybePrecise();
  return g;
}

base::Result<int64_t> Index::Reindex() {
  if (forbidden_) return base::Error("代码图谱已禁用:" + reason_);
  std::unique_lock build(build_mu_);
  uint64_t gen = 0;
  // Only the generation is wanted. The graph in place is neither used nor dropped, so it still
  // serves queries if the build fails.
  current(&gen);
  auto built = buildQuick();
  if (!built.ok()) return std::move(built).error();
  const auto n = static_cast<int64_t>(built->graph->Symbols().size());
  const bool kept = install(*built, gen, false);
  build.unlock();
  if (!kept) {
    setStatus(Status::kStale);
    scheduleRebuild();
    return n;
  }
  setStatusBuilt(built->degraded);
  if (!built->degraded) maybePrecise();
  return n;
}

void Index::Invalidate() {
  {
    std::lock_guard lock(mu_);
    g_.reset();
    g_precise_ = false;
    generation_++;
  }
  // A change while a rebuild is pending moves it back, so a burst of writes
  // costs one rebuild after the last of them.
  const Status s = status();
  // An idle index is built by its next query, and a build already under way notices the new
  // generation itself, so neither needs a timer.
  if (s == Status::kReady || s == Status::kDegraded || s == Status::kStale) {
    setStatus(Status::kStale);
    scheduleRebuild();
  }
}

void Index::scheduleRebuild() {
  if (forbidden_) return;
  // A weak pointer keeps a pending timer from holding the Index alive.
  std::weak_ptr<Index> weak = weak_from_this();
  std::lock_guard lock(rebuild_mu_);
  // With the default 600 ms, changes at 0, 400 and 700 ms lead to one rebuild at about 1300 ms.
  if (rebuild_timer_) rebuild_timer_->Stop();
  // The timer thread must not block: the build runs on a thread of its own.
  rebuild_timer_ = base::AfterFunc(opts_.rebuild_delay, [weak] {
    if (auto self = weak.lock()) std::thread([self] { self->rebuildNow(); }).detach();
  });
}

void Index::rebuildNow() {
  std::unique_lock build(build_mu_);
  uint64_t gen = 0;
  if (current(&gen)) return setStatus(Status::kReady);
  auto built = buildQuick();
  if (!built.ok()) return;  // stays stale; the next query tries again
  if (!install(*built, gen, false)) return;  // a newer change has its own rebuild pending
  build.unlock();
  setStatusBuilt(built->degraded);
  if (!built->degraded) maybePrecise();
}

void Index::maybePrecise() {
  if (forbidden_) return;
  GoCorpus c = goCorpusStats(root_);
  // Runs for 1 to 2000 files and at most 32 MiB; outside that the quick graph stays.
  if (c.files < 1 || c.files > 2000 || c.bytes > 33554432) return;
  std::string sig = goSignature(root_);
  if (sig.empty()) return;
  uint64_t gen = 0;
  {
    std::lock_guard lock(mu_);
    // One precise build runs at a time, and none when the installed graph is precise for this same
    // signature. The generation is taken under the same lock, so a later change makes install
    // refuse the result.
    if (precise_running_ || (g_precise_ && go_sig_ == sig)) return;
    precise_running_ = true;
    gen = generation_;
  }
  std::thread([self = shared_from_this(), sig, gen] {
    auto built = self->opts_.build(self->root_, "precise");
    if (built.ok()) self->install(*built, gen, true, sig);
    // Taken after install, which locks the same non-recursive mutex. Clearing the flag only now
    // stops a second build from starting before the first result is in place.
    std::lock_guard lock(self->mu_);
    self->precise_running_ = false;
  }).detach();
}

}  // namespace mivra::codegraph
