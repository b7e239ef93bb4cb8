#include "codegraph/ts_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mivra::codegraph {
namespace {

// Shared by the caller and the parse thread; whichever leaves last frees it.
struct ParseSlot {
  explicit ParseSlot(std::string_view text) : content(text) {}
  std::string content;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<syntax::Tree> tree;  // guarded by mu
};

}  // namespace

std::optional<syntax::Tree> ParseWithLimit(const syntax::Language& lang, std::string_view content) {
  const auto limit = std::chrono::seconds(content.size() / 102400 + 1);
  auto slot = std::make_shared<ParseSlot>(content);
  std::thread([slot, &lang, limit] {
    auto parsed = syntax::Parse(lang, slot->content, limit);
    std::lock_guard lock(slot->mu);
    if (parsed.ok()) slot->tree = std::move(parsed).take();
    slot->done = true;
    slot->cv.notify_all();
  }).detach();
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit + std::chrono::seconds(2), [&] { return slot->done; })) return std::nullopt;
  return std::move(slot->tree);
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
