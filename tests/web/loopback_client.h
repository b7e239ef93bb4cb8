#pragma once
// A bare HTTP/1.1 client over a loopback socket for the panel's tests: every
// header is written exactly as the test gives it (Host, Origin, the token), and
// an event stream can be read piece by piece or left unread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mivra::web::testing {

struct Reply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

struct SseEvent {
  std::string name;
  std::string data;
};

class Conn {
 public:
  explicit Conn(int port, const std::string& host = "127.0.0.1") {
    fd_ = socket(host.find(':') != std::string::npos ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (host.find(':') != std::string::npos) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
      ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host.c_str(), &a.sin_addr);
      ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~Conn() { close(fd_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool ok() const { return ok_; }

  bool Send(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads more bytes into the buffer; false on end, error or time-out.
  bool Fill(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[16384];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buf_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // The status line and headers.
  std::optional<Reply> ReadHead(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(timeout)) return std::nullopt;
    }
    Reply r;
    std::string head = buf_.substr(0, end + 2);
    buf_.erase(0, end + 4);
    size_t eol = head.find("\r\n");
    r.status = std::stoi(head.substr(9, 3));
    for (size_t pos = eol + 2; pos < head.size();) {
      size_t next = head.find("\r\n", pos);
      std::string line = head.substr(pos, next - pos);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(tolower(c));
      size_t v = line.find_first_not_of(' ', colon + 1);
      r.headers.emplace(name, v == std::string::npos ? "" : line.substr(v));
      pos = next + 2;
    }
    chunked_ = r.Header("transfer-encoding") == "chunked";
    return r;
  }

  // The whole reply of a connection the server closes or sizes.
  std::optional<Reply> ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto r = ReadHead(timeout);
    if (!r) return r;
    if (chunked_) {
      while (auto piece = nextChunk(timeout)) r->body += *piece;
      return r;
    }
    std::string len = r->Header("content-length");
    size_t want = len.empty() ? 0 : std::stoul(len);
    while (buf_.size() < want && Fill(timeout)) {
    }
    r->body = buf_.substr(0, want);
    buf_.erase(0, want);
    return r;
  }

  // The next server-sent event of a chunked stream; nullopt when the stream
  // ended or nothing came within timeout.
  std::optional<SseEvent> NextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    size_t end;
    while ((end = events_.find("\n\n")) == std::string::npos) {
      auto piece = nextChunk(timeout);
      if (!piece) return std::nullopt;
      events_ += *piece;
    }
    std::string block = events_.substr(0, end);
    events_.erase(0, end + 2);
    SseEvent ev;
    for (size_t pos = 0; pos < block.size();) {
      size_t next = block.find('\n', pos);
      std::string line = block.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      if (line.rfind("event: ", 0) == 0) ev.name = line.substr(7);
      if (line.rfind("data: ", 0) == 0) ev.data = line.substr(6);
      pos = next == std::string::npos ? block.size() : next + 1;
    }
    return ev;
  }

  // Reads and drops what comes until the server closes the connection (end
  // or reset); false when it is still open after timeout.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
  }

  // True when the server ended the stream (terminating chunk or closed socket).
  bool StreamEnded(std::chrono::milliseconds timeout) {
    while (true) {
      auto piece = nextChunk(timeout);
      if (!piece) return ended_;
    }
  }

 private:
  std::optional<std::string> nextChunk(std::chrono::milliseconds timeout) {
    while (true) {
      size_t eol = buf_.find("\r\n");
      if (eol != std::string::npos) {
        size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
        if (size == 0) {
          ended_ = true;
          return std::nullopt;
        }
        if (buf_.size() >= eol + 2 + size + 2) {
          std::string data = buf_.substr(eol + 2, size);
          buf_.erase(0, eol + 2 + size + 2);
          return data;
        }
      }
      if (!Fill(timeout)) {
        if (buf_.empty()) ended_ = ended_ || peerClosed();
        return std::nullopt;
      }
    }
  }

  bool peerClosed() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) == 0;
  }

  int fd_ = -1;
  bool ok_ = false;
  bool chunked_ = false;
  bool ended_ = false;
  std::string buf_;
  std::string events_;
};

// One request on a fresh connection: method, path and raw extra header lines
// ("Name: value"); Host defaults to 127.0.0.1:port unless given.
inline std::optional<Reply> Request(int port, const std::string& method, const std::string& path,
                                    std::vector<std::string> headers = {}, const std::string& body = "",
                                    const std::string& addr = "127.0.0.1") {
  Conn c(port, addr);
  if (!c.ok()) return std::nullopt;
  std::string req = method + " " + path + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& h : headers) has_host = has_host || h.rfind("Host:", 0) == 0;
  if (!has_host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  req += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!c.Send(req)) return std::nullopt;
  return c.ReadReply();
}

}  // namespace mivra::web::testing
