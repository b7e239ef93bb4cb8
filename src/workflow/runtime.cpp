#include "workflow/runtime.h"

#include "base/json_writer.h"
#include "base/text.h"
#include "workflow/engine_thread.h"
#include "workflow/host.h"
#include "workflow/js_engine.h"

namespace mivra::workflow {
namespace {

// Tells, for a value the entry function returned, whether it is a promise
// and then records how it settles. Made before the script runs, so it holds
// the engine's own Promise.
constexpr const char* kSettleHelper = R"js(
(function () {
  var P = Promise;
  return function (v) {
    if (!(v instanceof P)) return null;
    var s = { done: false, ok: false, value: undefined };
    v.then(function (x) { s.done = true; s.ok = true; s.value = x; },
           function (e) { s.done = true; s.value = e; });
    return s;
  };
})()
)js";

// undefined and null give "", a string itself, anything else its JSON text
// when that is not empty, else its text conversion. A serialisation the
// engine itself gave up on (stack overflow, out of memory, interrupted) fails:
// "[object Object]" would pass for the script's answer.
base::Result<std::string> valueToString(JSContext* ctx, JSValueConst v) {
  if (JS_IsUndefined(v) || JS_IsNull(v)) return std::string();
  if (JS_IsString(v)) return toText(ctx, v);
  Value json(ctx, JS_JSONStringify(ctx, v, JS_UNDEFINED, JS_UNDEFINED));
  if (JS_IsException(json.get())) {
    std::string err = takeExceptionText(ctx);
    if (err.starts_with("InternalError")) return base::Error(std::move(err));
  } else if (JS_IsString(json.get())) {
    std::string text = toText(ctx, json.get());
    if (!text.empty()) return text;
  }
  return toText(ctx, v);
}

class Runner {
 public:
  Runner(const base::Context& ctx, const Script& script, const RunOptions& opts, Engine& engine)
      : ctx_(ctx), script_(script), opts_(opts), eng_(engine), js_(engine.js()) {}

  base::Result<std::string> run();

 private:
  base::Error fail(const std::string& prefix, const std::string& cause) const;
  base::Status setArgsGlobal();
  base::Result<std::string> awaitResult(JSValueConst returned, JSValueConst settle);
  base::Result<std::string> resultText(const std::string& prefix, JSValueConst v) const;

  const base::Context& ctx_;
  const Script& script_;
  const RunOptions& opts_;
  Engine& eng_;
  JSContext* js_;
};

// An engine stopped for cancellation reports the run's cancellation rather
// than the engine's "interrupted".
base::Error Runner::fail(const std::string& prefix, const std::string& cause) const {
  if (eng_.interrupted()) {
    if (std::optional<base::Error> err = ctx_.Err()) return base::WrapAs(prefix + err->Message(), *err);
  }
  return base::Error(prefix + cause);
}

base::Status Runner::setArgsGlobal() {
  Value global(js_, JS_GetGlobalObject(js_));
  if (!opts_.Args) {
    JS_SetPropertyStr(js_, global.get(), "args", JS_UNDEFINED);
    return base::Ok();
  }
  // Through JSON text, so the script sees plain data whatever the caller held.
  const std::string text = base::ToJson(*opts_.Args);
  JSValue parsed = JS_ParseJSON(js_, text.c_str(), text.size(), "args");
  if (JS_IsException(parsed)) return base::Error("workflow: args 序列化失败: " + takeExceptionText(js_));
  JS_SetPropertyStr(js_, global.get(), "args", parsed);
  return base::Ok();
}

base::Result<std::string> Runner::awaitResult(JSValueConst returned, JSValueConst settle) {
  const std::string prefix = "workflow " + base::Quote(script_.Name) + ": ";
  JSValue arg = JS_DupValue(js_, returned);
  Value state(js_, JS_Call(js_, settle, JS_UNDEFINED, 1, &arg));
  JS_FreeValue(js_, arg);
  if (JS_IsException(state.get())) return fail(prefix, takeExceptionText(js_));
  if (JS_IsNull(state.get())) return resultText(prefix, returned);
  auto flag = [&](const char* name) {
    Value v(js_, JS_GetPropertyStr(js_, state.get(), name));
    return JS_ToBool(js_, v.get()) > 0;
  };
  if (base::Status st = eng_.runJobsUntil([&] { return flag("done"); }); !st.ok()) {
    return fail(prefix, st.error().Message());
  }
  Value value(js_, JS_GetPropertyStr(js_, state.get(), "value"));
  if (!flag("ok")) return fail(prefix, cutWithNote(toText(js_, value.get()), kMaxResultBytes));
  return resultText(prefix, value.get());
}

base::Result<std::string> Runner::resultText(const std::string& prefix, JSValueConst v) const {
  base::Result<std::string> text = valueToString(js_, v);
  if (!text.ok()) return fail(prefix, text.error().Message());
  return cutWithNote(std::move(*text), kMaxResultBytes);
}

base::Result<std::string> Runner::run() {
  RunState st;
  st.ctx = ctx_;
  st.opts = &opts_;
  st.limit = opts_.MaxAgents > 0 ? opts_.MaxAgents : kDefaultMaxAgents;
  st.concurrency = opts_.MaxConcurrency > 0 ? opts_.MaxConcurrency : kDefaultConcurrency;
  bindPrimitives(js_, &st);

  base::Result<JSValue> prelude = eng_.evalScript(kPrelude, kPreludeName);
  if (!prelude.ok()) return fail("workflow: 加载内置 prelude 失败: ", prelude.error().Message());
  JS_FreeValue(js_, *prelude);
  base::Result<JSValue> settleFn = eng_.evalScript(kSettleHelper, "mivra-workflow-settle.js");
  if (!settleFn.ok()) return fail("workflow: 加载内置 prelude 失败: ", settleFn.error().Message());
  Value settle(js_, *settleFn);
  MIVRA_TRY(setArgsGlobal());

  const std::string quoted = base::Quote(script_.Name);
  base::Result<JSValue> nsOr = eng_.evalModule(script_.Source, script_.fileName());
  if (!nsOr.ok()) return fail("workflow " + quoted + ": 脚本解析/执行失败: ", nsOr.error().Message());
  Value ns(js_, *nsOr);
  Value entry(js_, JS_GetPropertyStr(js_, ns.get(), "default"));
  if (!JS_IsFunction(js_, entry.get())) {
    return base::Error("workflow " + quoted + ": 脚本必须 `export default async function main(args)`");
  }
  Value global(js_, JS_GetGlobalObject(js_));
  JSValue args = JS_GetPropertyStr(js_, global.get(), "args");
  Value returned(js_, JS_Call(js_, entry.get(), JS_UNDEFINED, 1, &args));
  JS_FreeValue(js_, args);
  if (JS_IsException(returned.get())) {
    return fail("workflow " + quoted + ": 执行 main 失败: ", takeExceptionText(js_));
  }
  return awaitResult(returned.get(), settle.get());
}

}  // namespace

base::Result<std::string> Run(const base::Context& ctx, const Script* script, const RunOptions& options) {
  if (script == nullptr) return base::Error("workflow: script 为空");
  if (!options.Exec) return base::Error("workflow: 未提供 Executor");
  base::Result<std::string> out = base::Error("workflow: 创建 JS 运行时失败: cannot start the script thread");
  // The engine runs on a thread whose stack size is known, so its stack
  // limit holds whichever thread called Run. Every value below is freed
  // before the engine, which is freed on every way out and on that thread.
  RunOnEngineThread([&] {
    Engine engine(ctx, options.MemoryLimit > 0 ? options.MemoryLimit : kDefaultMemoryLimit);
    if (!engine.ok()) {
      out = base::Error("workflow: 创建 JS 运行时失败: out of memory");
      return;
    }
    out = Runner(ctx, *script, options, engine).run();
  });
  return out;
}

}  // namespace mivra::workflow
