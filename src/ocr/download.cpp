/*
 * Tries the candidate addresses in order and stops at the first that succeeds. Each attempt
 * streams the body chunk by chunk into a TmpSibling, feeding the hash when a digest is expected,
 * and calls Commit only once the body has ended and that digest matches. After a failed attempt
 * the next address starts over with a new request, temporary and hash.
 */
#include "ocr/download.h"

#include "base/crypto.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "ocr/tmp_sibling.h"

namespace mivra::ocr {

base::Status tryDownload(const std::string& address, const DownloadTarget& dest, const AssetSources& src) {
  base::HttpRequest req;
  req.url = address;
  req.connect_timeout = src.ConnectTimeout;
  req.header_timeout = src.HeaderTimeout;
  req.low_speed_bytes = src.LowSpeedBytes;
  req.low_speed_window = src.LowSpeedWindow;
  req.proxy = base::ProxySource::kNone;
  req.redirects = base::Redirects::kFollow;
  req.max_redirects = 10;
  // The stream is closed when it goes out of scope, on every path.
  base::HttpStream body = MIVRA_TRY(base::OpenHttp(base::Context::Background(), req));
  if (body.Status() != 200) return base::Error("HTTP " + std::to_string(body.Status()) + ": " + address);

  TmpSibling out = MIVRA_TRY(TmpSibling::Create(dest.Path));
  base::Sha256Stream hash;
  while (true) {
    std::optional<std::string> chunk = MIVRA_TRY(body.ReadChunk());
    // An empty optional marks the end of the body; a read error has already returned through
    // MIVRA_TRY.
    if (!chunk) break;
    if (!dest.Sha256.empty()) hash.Update(*chunk);
    MIVRA_TRY(out.Write(*chunk));
  }
  if (!dest.Sha256.empty()) {
    const std::string got = hash.FinishHex();
    if (got != dest.Sha256) {
      return base::Error("SHA-256 mismatch for " + base::paths::Base(dest.Path) + ": got " + got + ", want " +
                         dest.Sha256);
    }
  }
  return out.Commit();
}

base::Status downloadFile(const std::vector<std::string>& candidates, const DownloadTarget& dest,
                          const AssetSources& src) {
  // Past this check the loop runs at least once, so last is set when it is dereferenced below.
  if (candidates.empty()) return base::Error("downloadFile: 没有候选 URL");
  std::optional<base::Error> last;
  for (const std::string& address : candidates) {
    auto st = tryDownload(address, dest, src);
    if (st.ok()) return st;
    last = st.error();
  }
  return base::Wrap("所有镜像都失败,最后错误", *last);
}

}  // namespace mivra::ocr
