// libcrypto is opened with dlopen on the first hash instead of being linked.
// Linked statically, its tables of pointers (object identifiers, algorithm
// dispatch) made up more than half of the data the loader relocates at every
// start of the program, for hashes most runs never take; libcurl loads the
// same shared library for its first request anyway.

#include "base/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <memory>

#include "base/shared_library.h"
#include "base/text.h"

namespace mivra::base {

namespace {

constexpr const char* kCryptoLibrary = "libcrypto.so.3";

// The entry points, typed from the headers so that no signature can drift.
struct CryptoApi {
  decltype(&::EVP_Digest) Digest;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_MD_CTX_new) MdCtxNew;
  decltype(&::EVP_MD_CTX_free) MdCtxFree;
  decltype(&::EVP_DigestInit_ex) DigestInit;
  decltype(&::EVP_DigestUpdate) DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) DigestFinal;
  decltype(&::EVP_EncodeBlock) EncodeBlock;
  decltype(&::ERR_clear_error) ErrClear;
  decltype(&::EVP_PKEY_new_raw_public_key) PkeyNewRawPublic;
  decltype(&::EVP_PKEY_free) PkeyFree;
  decltype(&::EVP_DigestVerifyInit) DigestVerifyInit;
  decltype(&::EVP_DigestVerify) DigestVerify;
};

void bindCrypto(SharedLibrary& lib, CryptoApi& a) {
  lib.Bind("EVP_Digest", a.Digest);
  lib.Bind("EVP_sha256", a.sha256);
  lib.Bind("EVP_MD_CTX_new", a.MdCtxNew);
  lib.Bind("EVP_MD_CTX_free", a.MdCtxFree);
  lib.Bind("EVP_DigestInit_ex", a.DigestInit);
  lib.Bind("EVP_DigestUpdate", a.DigestUpdate);
  lib.Bind("EVP_DigestFinal_ex", a.DigestFinal);
  lib.Bind("EVP_EncodeBlock", a.EncodeBlock);
  lib.Bind("ERR_clear_error", a.ErrClear);
  lib.Bind("EVP_PKEY_new_raw_public_key", a.PkeyNewRawPublic);
  lib.Bind("EVP_PKEY_free", a.PkeyFree);
  lib.Bind("EVP_DigestVerifyInit", a.DigestVerifyInit);
  lib.Bind("EVP_DigestVerify", a.DigestVerify);
}

const OpenedLibrary<CryptoApi>& loadedCrypto() { return OpenOnce(kCryptoLibrary, bindCrypto); }

// For the callers without a failure to report (hashes, Base64): the library
// is part of the system the program is installed on, like the C library.
const CryptoApi& crypto() { return loadedCrypto().Require(); }

std::string digest(const EVP_MD* (*md)(), std::string_view data) {
  const CryptoApi& c = crypto();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Only fails on allocation failure inside OpenSSL, which we treat like ours.
  c.Digest(data.data(), data.size(), out, &len, md(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> makeDecodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kDecode = makeDecodeTable();

Error illegalAt(size_t offset) { return Error("illegal base64 data at input byte " + std::to_string(offset)); }

}  // namespace

std::string Sha256(std::string_view data) { return digest(crypto().sha256, data); }
std::string Sha1Hex(std::string_view data) { return HexEncode(Sha1(data)); }
std::string Sha256Hex(std::string_view data) { return HexEncode(Sha256(data)); }

Sha256Stream::Sha256Stream() : ctx_(crypto().MdCtxNew()) { crypto().DigestInit(ctx_, crypto().sha256(), nullptr); }
Sha256Stream::~Sha256Stream() { crypto().MdCtxFree(ctx_); }
void Sha256Stream::Update(std::string_view data) { crypto().DigestUpdate(ctx_, data.data(), data.size()); }
std::string Sha256Stream::FinishHex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  crypto().DigestFinal(ctx_, out, &len);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0xF]);
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  std::string out((data.size() + 2) / 3 * 4, '\0');
  const int n = crypto().EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int have = 0;     // sextets in acc
  int padding = 0;  // "=" seen
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding completes a group of two or three sextets, and ends the text.
      if (have < 2 || have + padding >= 4) return illegalAt(i);
      ++padding;
      continue;
    }
    const int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0 || padding > 0) return illegalAt(i);
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      have = 0;
    }
  }
  if (have == 0 && padding == 0) return out;
  if (have + padding != 4) return illegalAt(text.size());
  if (have == 2) {
    out.push_back(static_cast<char>(acc >> 4));
  } else {
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return out;
}

// The kernel's generator, the same one OpenSSL seeds from: a token made at
// start-up needs no library opened for it.
Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("secure random source", errno);
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

Result<std::string> RandomHex(size_t n) {
  std::string bytes = MIVRA_TRY(RandomBytes(n));
  return HexEncode(bytes);
}

Status VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  constexpr size_t kKeyBytes = 32;
  constexpr size_t kSignatureBytes = 64;
  if (publicKey.size() != kKeyBytes) return Error("ed25519: public key is not 32 bytes");
  if (signature.size() != kSignatureBytes) return Error("ed25519: signature is not 64 bytes");
  const OpenedLibrary<CryptoApi>& l = loadedCrypto();
  if (!l.error.empty()) return Error("ed25519: " + l.error);
  const CryptoApi& c = l.api;
  std::unique_ptr<EVP_PKEY, decltype(c.PkeyFree)> key(
      c.PkeyNewRawPublic(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                         publicKey.size()),
      c.PkeyFree);
  if (!key) return Error("ed25519: unusable public key");
  std::unique_ptr<EVP_MD_CTX, decltype(c.MdCtxFree)> md(c.MdCtxNew(), c.MdCtxFree);
  if (!md || c.DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    c.ErrClear();
    return Error("ed25519: verifier unavailable");
  }
  const int verdict = c.DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size());
  // A failed check leaves reasons on OpenSSL's per-thread queue; later callers must not read them.
  c.ErrClear();
  if (verdict != 1) return Error("ed25519: signature does not match");
  return Ok();
}

}  // namespace mivra::base
