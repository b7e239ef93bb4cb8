#include "workflow/engine_thread.h"

#include <pthread.h>

namespace mivra::workflow {
namespace {

void* runWork(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

// The attributes of one engine thread, destroyed on every way out.
class StackAttr {
 public:
  StackAttr() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~StackAttr() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  StackAttr(const StackAttr&) = delete;
  StackAttr& operator=(const StackAttr&) = delete;
  bool setStack(size_t bytes) { return ok_ && pthread_attr_setstacksize(&attr_, bytes) == 0; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

}  // namespace

bool RunOnEngineThread(const std::function<void()>& work) {
  StackAttr attr;
  if (!attr.setStack(kEngineThreadStack)) return false;
  pthread_t thread{};
  // The caller waits below, so work may refer to the caller's stack.
  if (pthread_create(&thread, attr.get(), runWork, const_cast<std::function<void()>*>(&work)) != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace mivra::workflow
