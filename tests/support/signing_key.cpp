/*
 * Wraps an OpenSSL Ed25519 key so that tests can sign data and hand out the matching public key,
 * both as raw byte strings. The key is made in the constructor, freed in the destructor and kept
 * behind Impl, so the header needs no OpenSSL include.
 */
#include "tests/support/signing_key.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace mivra::testing {

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  impl_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (impl_->key == nullptr) throw std::runtime_error("ed25519 key generation failed");
}

SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

std::string SigningKey::PublicKey() const {
  std::string out(32, '\0');
  size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(impl_->key, reinterpret_cast<unsigned char*>(out.data()), &len) != 1) {
    throw std::runtime_error("ed25519 public key unavailable");
  }
  out.resize(len);
  return out;
}

std::string SigningKey::Sign(std::string_view message) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  size_t len = sig.size();
  // Ed25519 does its own hashing, so no digest is named and the message goes in whole.
  const bool ok = md != nullptr && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, impl_->key) == 1 &&
                  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Freed before the throw, so a failure leaks nothing; null is accepted.
  EVP_MD_CTX_free(md);
  if (!ok) throw std::runtime_error("ed25519 signing failed");
  sig.resize(len);
  return sig;
}

}  // namespace mivra::testing
