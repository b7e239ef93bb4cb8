/*
 * Turns a request for a graph operation into the text shown to the caller. AnswerCodeGraph settles
 * a missing or disabled index and the reindex operation itself, then fetches the graph and hands
 * it to query. That function checks the parameters, runs the matching graph query and passes the
 * result to a formatter. The flag in the answer is false for a bad request or a failed build and
 * true for an answer, even one with no results.
 */
#include "codegraph/tool_answer.h"

#include "base/text.h"
#include "codegraph/ts_parser.h"

namespace mivra::codegraph {
namespace {

using base::Quote;

// Ends empty symbol and import lists, so that a gap in coverage is not read as proof of absence.
constexpr std::string_view kNoResultHint =
    "\n\n提示:无结果可能是符号确实不存在、或该文件类型不在图谱覆盖内(仅 Go 及主流编程语言;shell/css/json/md 等走 "
    "Grep)。可改用 Grep 复核。";
// Added to caller and callee answers only when they are empty; the impact note below is added to
// every impact answer.
constexpr std::string_view kCallNote =
    "\n\n注:未发现 ≠ 一定没有。调用边对接口/动态分发、反射、函数值调用抓不到;非 Go 部分语言调用边也不全。可用 refs / "
    "Grep 复核。";
constexpr std::string_view kImpactNote =
    "\n注:多跳反向闭包,基于已解析的边(Go 类型精确)。对直接+传递的静态调用、Go "
    "接口实现已较全。盲点(这几类才需用 refs/Grep 补查):接口/动态分发的具体实现、反射、函数值调用、非 Go "
    "语言的继承传播。也可能略偏大(同名合并)。";
// Has to be kept in step with the branches of query, plus reindex, which AnswerCodeGraph handles
// before query is reached.
constexpr std::string_view kUnknownOp =
    "未知 op,可选: symbols | def | refs | callers | callees | implementers | subtypes | supertypes | impact | "
    "imports | outline | reindex";

std::string pos(const std::string& file, int64_t line) { return file + ":" + std::to_string(line); }

// "…还有 N 处未显示" when fewer than total were listed.
std::string moreLine(size_t shown, int64_t total) {
  // With 20 shown out of 57 the line reports 37 more; when nothing was cut it is empty, so callers
  // can append it unconditionally.
  if (static_cast<int64_t>(shown) >= total) return "";
  return "\n…还有 " + std::to_string(total - static_cast<int64_t>(shown)) + " 处未显示,调大 max。\n";
}

// The heading names the fixed end of the edges and callers selects the other end to print: From
// for callers, To for callees. The total is the count before the cut, so it can exceed the number
// of lines.
std::string edgeList(const std::string& head, const std::vector<Edge>& edges, int64_t total, bool callers) {
  std::string out = head + ",共 " + std::to_string(total) + " 处:\n\n";
  for (const auto& e : edges) out += pos(e.File, e.Line) + (callers ? "  ← " + e.From : "  → " + e.To) + "\n";
  return out + moreLine(edges.size(), total);
}

}  // namespace

std::string formatSymbols(const std::string& title, const std::vector<Symbol>& symbols, int64_t total) {
  // Emptiness is judged by the listed symbols, not by total. Definitions and outlines pass their
  // own length as total, so the tail about hidden entries appears only for symbol searches.
  if (symbols.empty()) return title + ":无结果" + std::string(kNoResultHint);
  std::string out = title + ",共 " + std::to_string(total) + " 条:\n\n";
  for (const auto& s : symbols) {
    out += pos(s.File, s.Line) + "  [" + s.Kind + "] " + s.QualifiedName() + "\n";
    if (!s.Signature.empty()) out += "    " + s.Signature + "\n";
  }
  // Has its own wording instead of moreLine because a symbol search can also be narrowed by name
  // or kind.
  if (static_cast<int64_t>(symbols.size()) < total) {
    out += "\n…还有 " + std::to_string(total - static_cast<int64_t>(symbols.size())) +
           " 条未显示,缩小 name / 指定 kind / 调大 max。\n";
  }
  return out;
}

std::string formatRefs(const std::string& name, const std::vector<Ref>& refs, int64_t total) {
  if (refs.empty()) {
    return "未发现 " + Quote(name) +
           " 的引用\n\n注:refs 覆盖——Go 是全部标识符出现点;其它语言只覆盖 tags "
           "捕获的引用(主要是调用处),不穷尽。未发现可用 Grep 复核。";
  }
  std::string out = Quote(name) + " 的引用,共 " + std::to_string(total) + " 处:\n\n";
  for (const auto& r : refs) out += pos(r.File, r.Line) + "\n";
  return out + moreLine(refs.size(), total);
}

std::string formatCallers(const std::string& name, const std::vector<Edge>& edges, int64_t total) {
  if (edges.empty()) return "未发现调用 " + Quote(name) + " 的地方" + std::string(kCallNote);
  return edgeList("调用 " + Quote(name) + " 的地方", edges, total, true);
}

std::string formatCallees(const std::string& name, const std::vector<Edge>& edges, int64_t total) {
  if (edges.empty()) return "未发现 " + Quote(name) + " 调用的函数" + std::string(kCallNote);
  return edgeList(Quote(name) + " 调用的函数", edges, total, false);
}

// Side says which end of each edge is the answer. With kFrom, the asked type is the target, and
// each line gives the edge's position and From. Otherwise each line gives To with the edge kind,
// because Supertypes mixes extends and implements edges. No separate total is needed, since the
// hierarchy queries are not cut.
std::string formatHierarchy(const std::string& title, const std::string& arrow, const std::vector<Edge>& edges,
                            Side side) {
  if (edges.empty()) return title + ":无结果" + cgHeritageEmptyHint();
  std::string out = title + ",共 " + std::to_string(edges.size()) + " 个:\n\n";
  for (const auto& e : edges) {
    out += side == Side::kFrom ? pos(e.File, e.Line) + "  " + arrow + " " + e.From + "\n"
                               : arrow + " " + e.To + " [" + e.Kind + "]\n";
  }
  return out;
}

std::string cgHeritageEmptyHint() {
  // The languages are asked for on each call, so the hint follows whatever HeritageLangs returns.
  return "\n\n提示:继承/实现边覆盖这些语言:" + base::Join(HeritageLangs(), " ") +
         "。不在内的语言无此数据,空结果≠无关系,可用 Grep 复核。"
         "另注:C#/Kotlin/Swift/Scala 语法不分继承与实现,统一记为 extends —— 查这些语言某接口的实现者请改用 "
         "subtypes(而非 implementers)。";
}

// depth is only printed, so the caller must pass the depth really searched, not a raw 0.
std::string formatImpact(const std::string& name, int64_t depth, const std::vector<ImpactNode>& nodes, int64_t total) {
  const std::string head = "改动 " + Quote(name) + " 的影响面(深度 " + std::to_string(depth) + ")";
  if (nodes.empty()) return head + ":在已覆盖的边内未发现下游依赖。" + std::string(kImpactNote);
  std::string out = head + ",已知波及 " + std::to_string(total) + " 处:\n\n";
  for (const auto& n : nodes) {
    // Via is the kind of the edge that first reached the node, and the position is that edge's,
    // not the place where the node is defined.
    out += "  [" + std::to_string(n.Hop) + "跳·" + n.Via + "] " + n.Name + "  " + pos(n.File, n.Line) + "\n";
  }
  return out + moreLine(nodes.size(), total) + std::string(kImpactNote);
}

std::string formatImports(const std::string& path, const std::vector<Edge>& edges) {
  // Graph::Imports returns an empty list both for a file without imports and for one the graph
  // does not hold, so the text names both cases.
  if (edges.empty()) return path + " 无 import(或未索引)" + std::string(kNoResultHint);
  std::string out = path + " 的 import,共 " + std::to_string(edges.size()) + " 个:\n\n";
  for (const auto& e : edges) out += e.To + "\n";
  return out;
}

namespace {

ToolAnswer query(const Graph& g, const ToolRequest& r) {
  // Gives a ready failure answer when the value is empty, and nothing when the request may go on.
  auto need = [&](const std::string& v, const char* msg) -> std::optional<ToolAnswer> {
    if (v.empty()) return ToolAnswer{msg, false};
    return std::nullopt;
  };
  const std::string q = Quote(r.name);
  // Handled before the name checks because an empty name is valid here: it lists all symbols, or
  // all of one kind.
  if (r.op == "symbols") {
    auto p = g.FindSymbols(r.name, r.kind, r.max);
    return {formatSymbols("符号匹配 " + q, p.items, p.total), true};
  }
  // The path is compared exactly with the stored one, so "./a.go" does not find "a.go".
  if (r.op == "outline" || r.op == "imports") {
    if (auto m = need(r.path, r.op == "outline" ? "outline 需要 path 参数(相对 workspace 的文件路径)"
                                                 : "imports 需要 path 参数(相对 workspace 的文件路径)")) {
      return *m;
    }
    if (r.op == "imports") return {formatImports(r.path, g.Imports(r.path)), true};
    auto list = g.Outline(r.path);
    return {formatSymbols("文件结构 " + r.path, list, static_cast<int64_t>(list.size())), true};
  }
  static const std::pair<std::string_view, const char*> kNeedName[] = {
      {"def", "def 需要 name 参数"},
      {"refs", "refs 需要 name 参数"},
      {"callers", "callers 需要 name 参数"},
      {"callees", "callees 需要 name 参数"},
      {"impact", "impact 需要 name 参数(要改动的符号)"},
      {"subtypes", "subtypes 需要 name 参数(类型名)"},
      {"supertypes", "supertypes 需要 name 参数(类型名)"},
      {"implementers", "implementers 需要 name 参数(接口名)"}};
  // An operation missing from this table passes through even without a name and reaches the
  // unknown operation message at the end. A new operation that needs a name belongs in the table
  // as well as in a branch below.
  for (const auto& [op, msg] : kNeedName) {
    if (op == r.op && r.name.empty()) return {msg, false};
  }
  if (r.op == "def") {
    auto list = g.Def(r.name);
    return {formatSymbols(q + " 的定义", list, static_cast<int64_t>(list.size())), true};
  }
  if (r.op == "refs") {
    auto p = g.Refs(r.name, r.max);
    return {formatRefs(r.name, p.items, p.total), true};
  }
  if (r.op == "callers") {
    auto p = g.Callers(r.name, r.max);
    return {formatCallers(r.name, p.items, p.total), true};
  }
  if (r.op == "callees") {
    auto p = g.Callees(r.name, r.max);
    return {formatCallees(r.name, p.items, p.total), true};
  }
  if (r.op == "impact") {
    auto p = g.Impact(r.name, r.depth, r.max);
    // Repeats the default of three hops that Graph::Impact applies to a depth of 0 or below; the
    // two must change together or the heading would state the wrong depth.
    return {formatImpact(r.name, r.depth > 0 ? r.depth : 3, p.items, p.total), true};
  }
  if (r.op == "subtypes") return {formatHierarchy("继承/嵌入 " + q + " 的类型", "←", g.Subtypes(r.name), Side::kFrom), true};
  if (r.op == "supertypes") {
    return {formatHierarchy(q + " 派生自(继承/实现)", "→", g.Supertypes(r.name), Side::kTarget), true};
  }
  if (r.op == "implementers") {
    auto impl = g.Implementers(r.name);
    // Some languages record an implemented interface as extends, so an empty result is retried
    // through Subtypes under a title that says so. If that is empty too, the ordinary empty answer
    // follows.
    if (impl.empty()) {
      auto sub = g.Subtypes(r.name);
      if (!sub.empty()) {
        return {formatHierarchy("派生自 " + q + " 的类型(注:无 implements 数据,以下来自 extends——部分语言继承/实现不分)",
                                "←", sub, Side::kFrom),
                true};
      }
    }
    return {formatHierarchy("实现接口 " + q + " 的类型", "←", impl, Side::kFrom), true};
  }
  return {std::string(kUnknownOp), false};
}

}  // namespace

ToolAnswer AnswerCodeGraph(Index* index, const ToolRequest& req) {
  if (!index) return {"代码图谱未启用(workspace 未初始化)", false};
  // Checked before GetGraph, which gives a disabled index an empty graph: without this, each query
  // would seem to have found nothing instead of stating the reason.
  if (index->Disabled()) {
    return {"代码图谱已禁用:" + index->Reason() + "。请在具体的项目目录(含 .git/go.mod/package.json 等)中启动,而非主目录或系统根目录。",
            false};
  }
  // Comes before GetGraph because Reindex builds by itself; with no graph yet, fetching one first
  // would build twice.
  if (req.op == "reindex") {
    auto n = index->Reindex();
    if (!n.ok()) return {"重建索引失败: " + n.error().Message(), false};
    return {"已重建索引,共 " + std::to_string(*n) + " 个符号。", true};
  }
  // The result holds a shared pointer, so the graph stays alive through the query even if
  // Invalidate drops it from the index meanwhile.
  auto g = index->GetGraph();
  if (!g.ok()) return {"构建索引失败: " + g.error().Message(), false};
  return query(**g, req);
}

}  // namespace mivra::codegraph
