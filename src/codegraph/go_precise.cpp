#include "codegraph/go_precise.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json_read.h"
#include "base/paths.h"
#include "base/process.h"
#include "embed/gohelper.h"

namespace mivra::codegraph {
namespace {

constexpr auto kLoadDeadline = std::chrono::seconds(60);
constexpr auto kHelperBuildDeadline = std::chrono::seconds(120);

std::string_view helperSource() {
  const auto* f = base::FindEmbedded(embed::gohelper(), "main.go");
  return f ? f->data : std::string_view();
}

// The toolchain runs over code the user did not write: nothing is fetched,
// go.mod is never rewritten, no C compiler is called, and a toolchain named
// by the module is never downloaded or run.
std::vector<std::string> goEnv(const std::string& state_dir) {
  return {"GOTOOLCHAIN=local", "GOPROXY=off", "GOFLAGS=-mod=readonly", "CGO_ENABLED=0",
          "GOCACHE=" + state_dir + "/gocache"};
}

// The helper binary, built once per helper version under
// ~/.mivra/codegraph; none when it cannot be built.
std::optional<std::string> ensureHelper(const std::string& state_dir) {
  const std::string src(helperSource());
  if (src.empty()) return std::nullopt;
  const std::string dir = state_dir + "/gohelper-" + base::Sha256Hex(src).substr(0, 16);
  const std::string bin = dir + "/gohelper";
  if (::access(bin.c_str(), X_OK) == 0) return bin;
  if (!base::MkdirAll(dir, 0700).ok()) return std::nullopt;
  if (!base::WriteFileAtomic(dir + "/main.go", src, 0600).ok() ||
      !base::WriteFileAtomic(dir + "/go.mod", "module mivra/gohelper\n\ngo 1.18\n", 0600).ok()) {
    return std::nullopt;
  }
  // Built under a name of its own and renamed, so that two builds at once
  // never leave a half-written program behind.
  const std::string tmp = bin + ".tmp" + std::to_string(::getpid());
  base::SpawnOptions opts;
  opts.argv = {"go", "build", "-o", tmp, "."};
  opts.dir = dir;
  opts.env_set = goEnv(state_dir);
  auto run = base::Capture(kHelperBuildDeadline, opts);
  if (!run.ok() || !run->status.ok() || ::rename(tmp.c_str(), bin.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  return bin;
}

std::optional<std::vector<Edge>> decodeEdges(const std::string& text) {
  if (!base::CheckOutsideJson(text).ok()) return std::nullopt;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<Edge> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (!e.is_object()) return std::nullopt;
    Edge edge;
    edge.From = e.value("From", "");
    edge.To = e.value("To", "");
    edge.ToQual = e.value("ToQual", "");
    edge.Kind = e.value("Kind", "");
    edge.File = e.value("File", "");
    edge.Line = e.value("Line", int64_t{0});
    out.push_back(std::move(edge));
  }
  return out;
}

}  // namespace

std::optional<std::vector<Edge>> goPreciseCallEdges(const std::string& root) {
  if (!base::LookPath("go").ok()) return std::nullopt;
  auto home = base::paths::HomeDir();
  if (!home.ok() || home->empty()) return std::nullopt;
  const std::string state_dir = base::paths::Join({*home, ".mivra", "codegraph"});
  auto helper = ensureHelper(state_dir);
  if (!helper) return std::nullopt;
  auto abs = base::paths::Abs(root);
  if (!abs.ok()) return std::nullopt;
  base::SpawnOptions opts;
  opts.argv = {*helper, *abs};
  opts.dir = *abs;
  opts.env_set = goEnv(state_dir);
  opts.output = base::OutputTo::kStdout;
  auto run = base::Capture(kLoadDeadline, opts);
  if (!run.ok() || !run->status.ok()) return std::nullopt;
  return decodeEdges(run->out);
}

}  // namespace mivra::codegraph
