#pragma once
// The QuickJS engine of one workflow run, and the few value helpers the
// runtime needs. Internal to the workflow component.
//
// Threads: an Engine is created, used and destroyed on one thread, started
// by RunOnEngineThread; nothing of it may be touched from another.

#include <functional>
#include <string>
#include <string_view>

#include <quickjs.h>

#include "base/context.h"
#include "base/result.h"

namespace mivra::workflow {

class Engine {
 public:
  // memoryLimit in bytes. ok() tells whether the engine could be made.
  Engine(const base::Context& ctx, int64_t memoryLimit);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  JSContext* js() const { return ctx_; }
  JSRuntime* rt() const { return rt_; }
  // True once the interrupt handler stopped the script for cancellation.
  bool interrupted() const { return interrupted_; }

  // Evaluates a global script; its completion value (owned by the caller) or
  // the text of the exception it raised.
  base::Result<JSValue> evalScript(std::string_view source, const char* name);
  // Compiles, links and evaluates an ES module; its namespace object (owned
  // by the caller) or the exception's text.
  base::Result<JSValue> evalModule(std::string_view source, const std::string& name);
  // Runs pending jobs until settled() holds. Fails with the text of an
  // exception a job raised, or when no job is left while still unsettled.
  base::Status runJobsUntil(const std::function<bool()>& settled);

 private:
  static int onInterrupt(JSRuntime* rt, void* opaque);

  base::Context runCtx_;
  bool interrupted_ = false;
  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
};

// A JSValue freed when it goes out of scope.
class Value {
 public:
  Value(JSContext* ctx, JSValue v) : ctx_(ctx), v_(v) {}
  ~Value() { JS_FreeValue(ctx_, v_); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  JSValueConst get() const { return v_; }

 private:
  JSContext* ctx_;
  JSValue v_;
};

// The language's own text conversion of v, as UTF-8: a lone surrogate
// becomes U+FFFD.
std::string toText(JSContext* ctx, JSValueConst v);
// text cut to at most max bytes on a character boundary, followed by a note
// of its whole size when anything was cut.
std::string cutWithNote(std::string text, size_t max);
// The pending exception's text (cleared).
std::string takeExceptionText(JSContext* ctx);
// Raises an Error whose message is text; returns the exception marker.
JSValue throwError(JSContext* ctx, std::string_view text);

inline constexpr std::string_view kNoJobsLeft = "入口 promise 永远不会完成(没有可执行的任务了)";

}  // namespace mivra::workflow
