#include "workflow/js_engine.h"

#include <cstring>

#include "base/text.h"
#include "workflow/engine_thread.h"

namespace mivra::workflow {
namespace {

// Module names are taken as written: no path logic, since no file is ever
// loaded.
char* normalizeName(JSContext* ctx, const char*, const char* name, void*) { return js_strdup(ctx, name); }

// Every import of another module is refused; the workflow's own module is
// already registered under its name and never reaches the loader.
JSModuleDef* refuseModule(JSContext* ctx, const char* name, void*) {
  JS_ThrowReferenceError(ctx, "workflow 不能 import 其他模块: '%s'", name);
  return nullptr;
}

// The engine writes a lone surrogate as the three bytes its code unit would
// take (ED A0..BF xx), which is not UTF-8: a string cut inside an emoji by
// slice() would make the host refuse the whole text. Each becomes U+FFFD.
std::string replaceLoneSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (b == 0xED && next >= 0xA0 && next <= 0xBF && i + 2 < s.size()) {
      out += "\xEF\xBF\xBD";
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

Engine::Engine(const base::Context& ctx, int64_t memoryLimit) : runCtx_(ctx) {
  rt_ = JS_NewRuntime();
  if (rt_ == nullptr) return;
  JS_SetMemoryLimit(rt_, static_cast<size_t>(memoryLimit));
  // Measured from here: the engine lives on its own thread (RunOnEngineThread)
  // near the top of a stack it really has, so a script's runaway recursion
  // becomes a catchable "stack overflow" before the stack runs out.
  JS_UpdateStackTop(rt_);
  JS_SetMaxStackSize(rt_, kEngineStackLimit);
  JS_SetInterruptHandler(rt_, &Engine::onInterrupt, this);
  JS_SetModuleLoaderFunc(rt_, normalizeName, refuseModule, nullptr);
  ctx_ = JS_NewContext(rt_);
}

Engine::~Engine() {
  if (ctx_ != nullptr) JS_FreeContext(ctx_);
  if (rt_ != nullptr) JS_FreeRuntime(rt_);
}

// Polled by the engine every few thousand instructions: a script that loops
// without calling the host still ends when its run is cancelled.
int Engine::onInterrupt(JSRuntime*, void* opaque) {
  auto* self = static_cast<Engine*>(opaque);
  if (!self->interrupted_ && self->runCtx_.Done()) self->interrupted_ = true;
  return self->interrupted_ ? 1 : 0;
}

base::Result<JSValue> Engine::evalScript(std::string_view source, const char* name) {
  const std::string src(source);  // the engine wants a terminating NUL
  JSValue v = JS_Eval(ctx_, src.c_str(), src.size(), name, JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(v)) return base::Error(takeExceptionText(ctx_));
  return v;
}

base::Result<JSValue> Engine::evalModule(std::string_view source, const std::string& name) {
  const std::string src(source);
  JSValue done = JS_Eval(ctx_, src.c_str(), src.size(), name.c_str(), JS_EVAL_TYPE_MODULE);
  if (JS_IsException(done)) return base::Error(takeExceptionText(ctx_));
  JS_FreeValue(ctx_, done);
  // The namespace is reached through a second module that imports the first
  // by its registered name; the global it passes through is removed again.
  const std::string entry = "import * as ns from " + std::string(1, '"') + name +
                            "\"; globalThis.__wfNamespace = ns;";
  JSValue linked = JS_Eval(ctx_, entry.c_str(), entry.size(), "mivra-workflow-entry.js", JS_EVAL_TYPE_MODULE);
  if (JS_IsException(linked)) return base::Error(takeExceptionText(ctx_));
  JS_FreeValue(ctx_, linked);
  Value global(ctx_, JS_GetGlobalObject(ctx_));
  JSValue ns = JS_GetPropertyStr(ctx_, global.get(), "__wfNamespace");
  JSAtom key = JS_NewAtom(ctx_, "__wfNamespace");
  JS_DeleteProperty(ctx_, global.get(), key, 0);
  JS_FreeAtom(ctx_, key);
  return ns;
}

base::Status Engine::runJobsUntil(const std::function<bool()>& settled) {
  while (!settled()) {
    JSContext* jobCtx = nullptr;
    const int r = JS_ExecutePendingJob(rt_, &jobCtx);
    if (r < 0) return base::Error(takeExceptionText(jobCtx != nullptr ? jobCtx : ctx_));
    if (r == 0) return base::Error(std::string(kNoJobsLeft));
  }
  return base::Ok();
}

std::string toText(JSContext* ctx, JSValueConst v) {
  size_t len = 0;
  const char* s = JS_ToCStringLen(ctx, &len, v);
  if (s == nullptr) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return "";
  }
  std::string out = replaceLoneSurrogates(std::string_view(s, len));
  JS_FreeCString(ctx, s);
  return out;
}

std::string cutWithNote(std::string text, size_t max) {
  if (text.size() <= max) return text;
  const size_t whole = text.size();
  text.resize(base::ValidPrefix(text, max).size());
  return text + "…(已截断,原长 " + std::to_string(whole) + " 字节)";
}

std::string takeExceptionText(JSContext* ctx) {
  Value e(ctx, JS_GetException(ctx));
  return toText(ctx, e.get());
}

JSValue throwError(JSContext* ctx, std::string_view text) {
  JSValue err = JS_NewError(ctx);
  JS_DefinePropertyValueStr(ctx, err, "message", JS_NewStringLen(ctx, text.data(), text.size()),
                            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  return JS_Throw(ctx, err);
}

}  // namespace mivra::workflow
