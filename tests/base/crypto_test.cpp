/*
 * Checks hashing, Base64, random bytes and Ed25519 verification against fixed answers or an
 * independent implementation. Digests are compared with known values and with the sha1sum program,
 * which must be on the path. Failing Base64 and signature inputs are matched on their exact error
 * text, so that wording is part of what is tested. Signatures come from a test key pair, apart
 * from one published vector.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/signing_key.h"

namespace mivra::base {
namespace {

TEST(CryptoTest, Digests) {
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha1("abc").size(), 20u);
  EXPECT_EQ(HexEncode(Sha256("abc")), Sha256Hex("abc"));

  Sha256Stream pieces;
  pieces.Update("a");
  // An empty piece in the middle must leave the running state unchanged.
  pieces.Update("");
  pieces.Update("bc");
  EXPECT_EQ(pieces.FinishHex(), Sha256Hex("abc"));
}

// The session id of every stored workspace is a SHA-1: ours must agree with
// the system's sha1sum on every length around the block and padding edges,
// on every byte value, and on inputs of many blocks.
TEST(CryptoTest, Sha1MatchesTheSystemsSha1sum) {
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  const auto dir = std::filesystem::temp_directory_path() / ("sha1-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::map<std::string, std::string> want;  // file name -> our digest
  // SHA-1 works on 64-byte blocks and needs 9 bytes for padding and length, so 55 and 56, 119 and
  // 120, and 183 and 184 are the lengths where one more block becomes necessary. All of them lie
  // within 0 to 200.
  for (size_t n = 0; n <= 200; ++n) {
    std::string data;
    // 37 is odd, so no byte value repeats within a file of up to 256 bytes, and adding n shifts
    // the pattern for each length.
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<char>((i * 37 + n) & 0xff));
    const std::string name = "len" + std::to_string(n);
    std::ofstream(dir / name, std::ios::binary) << data;
    want[name] = Sha1Hex(data);
  }
  std::string big;
  for (int i = 0; i < 70000; ++i) big += "/home/user/项目 " + std::to_string(i);
  std::ofstream(dir / "big", std::ios::binary) << big;
  want["big"] = Sha1Hex(big);

  FILE* out = ::popen(("cd '" + dir.string() + "' && sha1sum *").c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[512];
  size_t checked = 0;
  while (std::fgets(line, sizeof line, out)) {
    std::string l(line);
    const std::string digest = l.substr(0, 40);
    // A line is 40 hex digits, two separator characters, the name and a newline, so the name
    // starts at 42. For "len7" its last character is at 45, and 45 - 41 gives the 4 characters to
    // take.
    const std::string name = l.substr(42, l.find_last_not_of("\n") - 41);
    EXPECT_EQ(want[name], digest) << name;
    ++checked;
  }
  ::pclose(out);
  std::filesystem::remove_all(dir);
  // Without this count the test would pass if sha1sum printed nothing, as the loop would then
  // compare nothing. 201 lengths plus "big" make 202.
  EXPECT_EQ(checked, want.size());
}

TEST(CryptoTest, Base64RoundTripsAndRejectsJunk) {
  struct Case {
    std::string raw;
    const char* text;
  };
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    const Result<std::string> back = Base64Decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.raw);
  }
  // Line breaks inside the text are skipped, unlike the space in the cases below.
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYg=="), "foob");
  struct Bad {
    const char* text;
    const char* message;
  };
  // The reported position is the offset of the first byte that can't be accepted. For "Zm9" that
  // is 3, the end of the input where padding was due; for "Zg==Zg==" it is 4, the first byte after
  // complete padding.
  const Bad bad[] = {
      {"Zm9", "illegal base64 data at input byte 3"},   // missing padding
      {"Zm 9v", "illegal base64 data at input byte 2"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v-_", "illegal base64 data at input byte 4"},  // URL alphabet
  };
  for (const auto& b : bad) {
    const Result<std::string> r = Base64Decode(b.text);
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().Message(), b.message);
  }
}

TEST(CryptoTest, RandomBytesAreFreshEachTime) {
  const Result<std::string> a = RandomHex(16);
  const Result<std::string> b = RandomHex(16);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // Asking for zero bytes succeeds with an empty string.
  EXPECT_EQ(RandomBytes(0)->size(), 0u);
}

// Reads two digits per byte, so "d75a" gives two bytes. An odd last digit is ignored, and
// std::stoi throws if a pair doesn't start with a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(CryptoTest, Ed25519AcceptsOnlyTheSignerAndTheSignedBytes) {
  // The first test vector of RFC 8032: the empty message.
  const std::string rfcKey = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string rfcSig = unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
      "5bbe24655141438e7a100b");
  EXPECT_TRUE(VerifyEd25519(rfcKey, "", rfcSig).ok());

  const testing::SigningKey signer, other;
  const std::string script = "#!/bin/sh\necho upgrade\n";
  const std::string sig = signer.Sign(script);
  EXPECT_TRUE(VerifyEd25519(signer.PublicKey(), script, sig).ok());

  std::string flipped = sig;
  // Changing one bit keeps the length at 64, so the failure comes from the signature check and not
  // from the length check.
  flipped[10] ^= 1;
  struct Bad {
    const char* name;
    std::string key, message, sig;
    const char* error;
  };
  // Wrong lengths have their own messages, apart from a mismatch: 63 bytes or none for the
  // signature, 31 for the key.
  const Bad bad[] = {
      {"other key", other.PublicKey(), script, sig, "ed25519: signature does not match"},
      {"tampered message", signer.PublicKey(), script + "rm -rf ~\n", sig, "ed25519: signature does not match"},
      {"damaged signature", signer.PublicKey(), script, flipped, "ed25519: signature does not match"},
      {"short signature", signer.PublicKey(), script, sig.substr(0, 63), "ed25519: signature is not 64 bytes"},
      {"no signature", signer.PublicKey(), script, "", "ed25519: signature is not 64 bytes"},
      {"short key", signer.PublicKey().substr(1), script, sig, "ed25519: public key is not 32 bytes"},
  };
  for (const auto& b : bad) {
    const Status st = VerifyEd25519(b.key, b.message, b.sig);
    ASSERT_FALSE(st.ok()) << b.name;
    EXPECT_EQ(st.error().Message(), b.error) << b.name;
  }
}

}  // namespace
}  // namespace mivra::base
