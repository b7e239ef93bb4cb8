#pragma once
// Hashes, Base64, secure random bytes and signature checks (OpenSSL's
// libcrypto underneath, except for the random bytes, which the kernel gives).

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace mivra::base {

// Digests as raw bytes (20 and 32 of them) and as lowercase hexadecimal.
// SHA-1 is computed here (sha1.cpp) without opening libcrypto.
std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);
std::string Sha1Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);

// SHA-256 over data given in pieces, for bodies too large to hold.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Update(std::string_view data);
  // The digest of everything given so far, in lowercase hexadecimal; ends the stream.
  std::string FinishHex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// Lowercase hexadecimal of any bytes.
std::string HexEncode(std::string_view bytes);

// Standard Base64 alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::string_view data);
// Strict inverse of Base64Encode: padding required; line feeds and carriage
// returns are skipped; any other character outside the alphabet is an error
// "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text);

// n bytes from the operating system's cryptographically secure source. A
// failure is reported, never papered over with weaker bytes.
Result<std::string> RandomBytes(size_t n);
// 2n hexadecimal digits from n secure random bytes.
Result<std::string> RandomHex(size_t n);

// Checks a detached Ed25519 signature (64 raw bytes) of message against a
// public key (32 raw bytes). Ok only when the signature is valid; a key or
// signature of the wrong size is refused as such.
Status VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace mivra::base
