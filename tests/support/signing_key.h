#pragma once
// A fresh Ed25519 key pair for one test, to sign what a fake host publishes.

#include <memory>
#include <string>
#include <string_view>

namespace mivra::testing {

class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The 32 raw bytes of the public key.
  std::string PublicKey() const;
  // The detached signature of message: 64 raw bytes.
  std::string Sign(std::string_view message) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivra::testing
