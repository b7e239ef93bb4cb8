#include "tui/dialogs/web_config_dialog.h"

#include <arpa/inet.h>

#include "base/text.h"
#include "tui/meta.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/overlay.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"
#include "tui/texts.h"
#include "web/server.h"

namespace mivra::tui {

namespace {

enum class ipKind { kNone, kLoopback, kOther };

// inet_pton accepts numeric addresses only, so a host name, "localhost" included, gives kNone.
ipKind classifyIP(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127 ? ipKind::kLoopback : ipKind::kOther;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return ipKind::kLoopback;
    if (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127) return ipKind::kLoopback;
    return ipKind::kOther;
  }
  return ipKind::kNone;
}

// Decimal digits only: a sign, spaces or a base prefix are not a port.
bool parsePort(const std::string& text, int64_t& port) {
  // Five digits at most keeps std::stoll from overflowing. "99999" passes here and is turned down
  // by the range test at the end.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  port = std::stoll(text);
  return port <= 65535;
}

void closeWebConfig(model& m) {
  m.showWebConfig = false;
  m.webConfigErr.clear();
  m.webConfigInput.Blur();
  m.input.Focus();
}

// The panel's listener moved; url holds the new address or why it failed.
struct webRelistenedMsg {
  std::string host;
  base::Result<std::string> url;
};

// Moving the listener waits for the panel's open connections, which may
// themselves wait for the loop: it runs on a command's thread.
term::Cmd relisten(const model& m, const std::string& host, int64_t port) {
  // Copies the server handle, host and port, so the command does not read the model from its own
  // thread.
  return term::Cmd([srv = m.srv, host, port]() -> term::Msg {
    return webRelistenedMsg{host, srv->Relisten(host.empty() ? "127.0.0.1" : host, static_cast<int>(port))};
  });
}

}  // namespace

term::TextInput newWebConfigInput() {
  term::TextInput in;
  in.prompt = "> ";
  in.char_limit = 64;
  in.width = 54;
  in.placeholder = "0.0.0.0 8080";
  return in;
}

void openWebConfigModal(model& m) {
  const meta prefs = metaGet();
  std::string host(base::TrimSpace(prefs.WebHost));
  std::string text = host;
  if (prefs.WebPort > 0) text = (host.empty() ? "127.0.0.1" : host) + " " + std::to_string(prefs.WebPort);
  m.showWebConfig = true;
  m.webConfigErr.clear();
  m.webConfigInput.SetValue(text);
  m.webConfigInput.Focus();
  m.input.Blur();
}

term::Cmd submitWebConfig(model& m) {
  // Blank input is valid and gives an empty host and port 0. Words after the second are ignored.
  const auto words = base::Fields(m.webConfigInput.Value());
  const std::string host = words.empty() ? "" : words[0];
  int64_t port = 0;
  if (words.size() >= 2 && !parsePort(words[1], port)) {
    m.webConfigErr = T("web.config.err.port");
    return {};
  }
  // "localhost" is let through by name because classifyIP knows only numeric addresses.
  if (!host.empty() && host != "localhost" && classifyIP(host) == ipKind::kNone) {
    m.webConfigErr = T("web.config.err.host");
    return {};
  }
  // Stored before the listener moves, so the setting is kept even if the move fails.
  metaUpdate([&](meta& p) {
    p.WebHost = host;
    p.WebPort = port;
  });
  closeWebConfig(m);
  m.appendChat("System", fillText(T("web.config.saved"), {host.empty() ? "127.0.0.1" : host,
                                                          port == 0 ? T("web.config.port.random") : std::to_string(port)}));
  if (!m.srv) return {};
  return relisten(m, host, port);
}

std::optional<term::Cmd> onWebConfigResult(model& m, const term::Msg& msg) {
  const auto* r = std::any_cast<webRelistenedMsg>(&msg);
  // nullopt tells the caller that the message belongs to someone else; an empty command means it
  // was handled and nothing is left to run.
  if (r == nullptr) return std::nullopt;
  if (!r->url.ok()) {
    m.appendChat("System", fillText(T("web.config.relisten_failed"), {r->url.error().Message()}));
    return term::Cmd();
  }
  m.webURL = r->url.value();
  m.appendChat("System", fillText(T("web.ready"), {m.webURL}));
  // An empty host or "localhost" classifies as kNone, so the LAN notice appears only for a numeric
  // address outside loopback, such as 0.0.0.0.
  if (classifyIP(r->host) == ipKind::kOther) m.appendChat("System", T("web.ready.lan"));
  return term::Cmd();
}

term::Cmd webConfigKey(model& m, const term::KeyMsg& k) {
  if (k.name == "enter") {
    return submitWebConfig(m);
  } else if (k.name == "esc" || k.name == "ctrl+c") {
    closeWebConfig(m);
  } else {
    m.webConfigInput.Update(k);
  }
  return {};
}

std::string webConfigModalBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out = dialogText(T("web.config.title"), c.colorAccent, true) + "\n\n" +
                    dialogText(T("web.config.hint"), colorDim) + "\n\n" + dialogText("IP / Port:", c.colorMuted) + "\n  " +
                    m.webConfigInput.View();
  if (!m.webConfigErr.empty()) out += "\n\n" + dialogText("✗ " + m.webConfigErr, 9);
  out += "\n\n" + dialogText(T("web.config.footer"), c.colorMuted);
  return wrapModal(out, 64, static_cast<int>(m.width));
}

}  // namespace mivra::tui
