/*
 * Implements the functions through which a script reaches its host. bindPrimitives ties a RunState
 * to the context, and the functions fetch it back with state(). Arguments arrive as text, partly
 * JSON, and failures go back as thrown script errors. Agent calls, single or batched, draw
 * consecutive numbers from one counter, and the result store is keyed by them, so a resumed run
 * finds the right results only if the script makes its calls in the same order.
 */
#include "workflow/host.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "workflow/js_engine.h"

namespace mivra::workflow {
namespace {

// Works only after bindPrimitives has run, and st must live as long as the script can call the
// host.
RunState& state(JSContext* ctx) { return *static_cast<RunState*>(JS_GetContextOpaque(ctx)); }

JSValue newText(JSContext* ctx, std::string_view s) { return JS_NewStringLen(ctx, s.data(), s.size()); }

// Takes a number, then tries the store, and only then runs the call. With a limit of 3, numbers 0,
// 1 and 2 pass and the fourth call throws. Stored results use up numbers too, which keeps later
// calls aligned with the journal.
JSValue agentSync(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return throwError(ctx, "__agentSync: 缺少参数");
  RunState& st = state(ctx);
  if (st.counter >= st.limit) {
    return throwError(ctx, "workflow: 子 agent 总数已达上限 " + std::to_string(st.limit) + "(疑似脚本死循环/失控),已中止");
  }
  const int64_t seq = st.counter++;
  ResultStore* store = st.opts->Results;
  if (store != nullptr) {
    if (std::optional<std::string> cached = store->Get(seq)) return newText(ctx, *cached);
  }
  base::Result<AgentCall> call = parseAgentCall(toText(ctx, argv[0]));
  if (!call.ok()) return throwError(ctx, "__agentSync: 参数解析失败: " + call.error().Message());
  if (std::optional<base::Error> err = st.ctx.Err()) return throwError(ctx, err->Message());
  base::Result<std::string> out = st.opts->Exec(st.ctx, *call);
  if (!out.ok()) return throwError(ctx, out.error().Message());
  // Reached on success only, so a failed call has no stored result and runs again on a rerun.
  if (store != nullptr) store->Put(seq, *out);
  return newText(ctx, *out);
}

JSValue agentBatch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return throwError(ctx, "__agentBatch: 缺少参数");
  base::Result<std::vector<std::string>> payloads = parseBatchPayloads(toText(ctx, argv[0]));
  if (!payloads.ok()) return throwError(ctx, "__agentBatch: 参数解析失败: " + payloads.error().Message());
  RunState& st = state(ctx);
  // With the counter at 4, three payloads get 4, 5 and 6 and leave it at 7. A limit of 7 allows
  // that; a limit of 6 fails the batch before any payload runs.
  const int64_t first = st.counter;
  // Raised before the check and left raised: once a batch crossed the limit,
  // every later call of the run fails too.
  st.counter += static_cast<int64_t>(payloads->size());
  if (st.counter > st.limit) {
    return throwError(ctx, "workflow: 子 agent 总数超过上限 " + std::to_string(st.limit) +
                               "(parallel 批量,疑似脚本失控),已中止");
  }
  return newText(ctx, runBatch(st, first, *payloads));
}

// Takes no number from the parent's counter and stores nothing in its result store: on a rerun the
// child is called again.
JSValue runChild(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 2) return throwError(ctx, "__workflow: 缺少参数");
  RunState& st = state(ctx);
  if (!st.opts->RunChild) return throwError(ctx, "workflow(): 当前不支持嵌套调用");
  const std::string name = toText(ctx, argv[0]);
  base::Result<std::optional<nlohmann::json>> args = parseChildArgs(toText(ctx, argv[1]));
  if (!args.ok()) return throwError(ctx, "__workflow: 参数解析失败: " + args.error().Message());
  base::Result<std::string> out = st.opts->RunChild(st.ctx, name, *args);
  if (!out.ok()) return throwError(ctx, out.error().Message());
  return newText(ctx, *out);
}

JSValue hostLog(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  const RunState& st = state(ctx);
  if (argc >= 1 && st.opts->OnLog) st.opts->OnLog(cutWithNote(toText(ctx, argv[0]), kMaxLogLineBytes));
  return JS_UNDEFINED;
}

JSValue hostPhase(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  const RunState& st = state(ctx);
  if (argc >= 1 && st.opts->OnPhase) st.opts->OnPhase(toText(ctx, argv[0]));
  return JS_UNDEFINED;
}

// Returns -1 when there is no budget or its total is not positive.
JSValue budgetTotal(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  const auto& b = state(ctx).opts->Budget;
  return JS_NewInt64(ctx, b && b->Total > 0 ? b->Total : -1);
}

JSValue budgetSpent(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  const auto& b = state(ctx).opts->Budget;
  return JS_NewInt64(ctx, b && b->Spent ? b->Spent() : 0);
}

}  // namespace

// One element that is not a string fails the whole list, as ["a", 1] does; [] gives no payloads.
// Parsing does not throw: bad text becomes a discarded value, which is no array.
base::Result<std::vector<std::string>> parseBatchPayloads(std::string_view list) {
  MIVRA_TRY(base::CheckOutsideJson(list));
  // Lone surrogates come as \uXXXX escapes from the engine's JSON.stringify.
  const nlohmann::json v = nlohmann::json::parse(base::ReplaceInvalidJsonText(list), nullptr, false);
  if (!v.is_array()) return base::Error("expected a JSON list of strings");
  std::vector<std::string> payloads;
  payloads.reserve(v.size());
  for (const nlohmann::json& el : v) {
    if (!el.is_string()) return base::Error("expected a JSON list of strings");
    payloads.push_back(el.get<std::string>());
  }
  return payloads;
}

// The outer result fails only when CheckOutsideJson refuses the text; the inner optional is empty
// when there are no arguments.
base::Result<std::optional<nlohmann::json>> parseChildArgs(std::string_view text) {
  MIVRA_TRY(base::CheckOutsideJson(text));
  if (text.empty() || text == "null") return std::optional<nlohmann::json>();
  nlohmann::json parsed = nlohmann::json::parse(base::ReplaceInvalidJsonText(text), nullptr, false);
  if (parsed.is_discarded()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(parsed));
}

void bindPrimitives(JSContext* ctx, RunState* st) {
  JS_SetContextOpaque(ctx, st);
  struct Fn {
    const char* name;
    JSCFunction* fn;
    int length;
  };
  // The number is the declared argument count; the functions that need arguments still check argc,
  // since a script may pass fewer.
  const Fn fns[] = {{"__agentSync", agentSync, 1},   {"__agentBatch", agentBatch, 1},
                    {"__workflow", runChild, 2},     {"__log", hostLog, 1},
                    {"__phase", hostPhase, 1},       {"__budgetTotal", budgetTotal, 0},
                    {"__budgetSpent", budgetSpent, 0}};
  Value global(ctx, JS_GetGlobalObject(ctx));
  // JS_SetPropertyStr takes over the new function value, so it must not be freed here.
  for (const Fn& f : fns) JS_SetPropertyStr(ctx, global.get(), f.name, JS_NewCFunction(ctx, f.fn, f.name, f.length));
}

}  // namespace mivra::workflow
