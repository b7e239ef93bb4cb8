/*
 * Shortens tool output in two independent stages. The first drops long base64 runs and then limits
 * one result; the second limits what a batch of results adds up to, through a counter its caller
 * keeps. The second does not remove base64 itself, so it counts the text as passed.
 */
#include "agent/output_clamp.h"

#include "base/text.h"

namespace mivra::agent {

namespace {

bool isBase64Byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=' || c == '-' || c == '_';
}

constexpr int64_t kTurnLimitKB = kTurnOutputLimit / 1024;

}  // namespace

std::string stripBase64Blobs(std::string_view text) {
  if (text.size() < kBase64BlobMin) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!isBase64Byte(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    // Any other byte, a line break included, ends a run, so only unbroken base64 can reach the
    // threshold.
    size_t end = i;
    while (end < text.size() && isBase64Byte(text[end])) ++end;
    const size_t run = end - i;
    if (run >= kBase64BlobMin) {
      out += "[…" + std::to_string(run) + " 字节 base64 二进制数据已省略(截图 / 附件不入上下文)]";
    } else {
      out.append(text.substr(i, run));
    }
    i = end;
  }
  return out;
}

std::string clampToolOutput(std::string_view tool, std::string_view text) {
  std::string stripped = stripBase64Blobs(text);
  // The size is taken after base64 removal, so the notice reports that size and not the raw
  // output's. With 100000 ASCII bytes left it names 100000, cut to 98304.
  const size_t n = stripped.size();
  if (n <= kToolOutputLimit) return stripped;
  std::string out(base::ValidPrefix(stripped, kToolOutputLimit));
  const size_t cut = out.size();
  out += "\n\n[…";
  out.append(tool);
  out += " 返回 " + std::to_string(n) + " 字节,已截断至 " + std::to_string(cut) +
         " 字节,防止撑爆上下文。请缩小范围重试:读文件用 offset/limit 分页、grep 收窄匹配、命令只取必要输出。]";
  return out;
}

std::string clampTurnToolOutput(std::string_view tool, std::string_view text, int64_t* batch_bytes) {
  if (*batch_bytes >= kTurnOutputLimit) {
    std::string out = "[本轮工具结果合计已达 " + std::to_string(kTurnLimitKB) + "KB 上限,";
    out.append(tool);
    out += " 的结果未计入上下文。请减少单轮并发的工具调用、分多轮获取,或用更聚焦的查询缩小输出。]";
    return out;
  }
  // Positive here, because a full batch has returned above. With 200000 bytes counted, 62144
  // remain: a 98304-byte ASCII text is cut to that, and the next call in the batch gets only the
  // notice.
  const auto left = static_cast<size_t>(kTurnOutputLimit - *batch_bytes);
  if (text.size() <= left) {
    *batch_bytes += static_cast<int64_t>(text.size());
    return std::string(text);
  }
  std::string out(base::ValidPrefix(text, left));
  *batch_bytes += static_cast<int64_t>(out.size());
  out += "\n\n[…本轮工具结果合计接近 " + std::to_string(kTurnLimitKB) + "KB 上限,";
  out.append(tool);
  out += " 的结果被进一步截断。请分多轮获取或缩小范围重试。]";
  return out;
}

}  // namespace mivra::agent
