/*
 * Keeps one process-wide callback that any thread may replace or run. The runner copies the shared
 * pointer under the lock and calls it after unlocking, so a slow callback does not hold up a
 * setter.
 */
#include "tools/codegraph_hook.h"

#include <memory>
#include <mutex>

namespace mivra::tools {
namespace {

struct InvalidatorSlot {
  std::mutex mu;
  std::shared_ptr<const std::function<void()>> fn;  // guarded by mu
};

InvalidatorSlot& invalidatorSlot() {
  static InvalidatorSlot* s = new InvalidatorSlot();  // used by threads that may outlive static destruction
  return *s;
}

}  // namespace

void SetCodeGraphInvalidator(std::function<void()> invalidate) {
  auto fn = invalidate ? std::make_shared<const std::function<void()>>(std::move(invalidate)) : nullptr;
  std::lock_guard lock(invalidatorSlot().mu);
  invalidatorSlot().fn = std::move(fn);
}

void InvalidateCodeGraph() {
  // This reference keeps the function alive if another thread replaces it during the call.
  std::shared_ptr<const std::function<void()>> fn;
  {
    std::lock_guard lock(invalidatorSlot().mu);
    fn = invalidatorSlot().fn;
  }
  if (fn) (*fn)();
}

}  // namespace mivra::tools
