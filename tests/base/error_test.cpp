#include <cerrno>

#include <gtest/gtest.h>

#include "base/result.h"

namespace mivra::base {
namespace {

const Error& errBusy() {
  static const Error e = Error::Sentinel("busy");
  return e;
}

Result<int> parsePositive(int v) {
  if (v <= 0) return Error("not positive");
  return v;
}

Result<int> doubled(int v) {
  int x = MIVRA_TRY_CTX("parse", parsePositive(v));
  return 2 * x;
}

Status busyStep() { return Wrap("step", errBusy()); }

Status chain() {
  MIVRA_TRY(busyStep());
  return Ok();
}

TEST(ErrorTest, WrapBuildsTheTextAndKeepsSentinels) {
  Error e = Wrap("outer", Wrap("inner", errBusy()));
  EXPECT_EQ(e.Message(), "outer: inner: busy");
  EXPECT_TRUE(e.Is(errBusy()));
  EXPECT_FALSE(e.Is(Error("busy"))) << "sentinels compare by identity, not by text";
  EXPECT_FALSE(e.Is(ErrCanceled()));
}

TEST(ErrorTest, WrapAsKeepsItsOwnTextAndTheSentinel) {
  Error e = WrapAs("busy:2m0s later", errBusy());
  EXPECT_EQ(e.Message(), "busy:2m0s later");
  EXPECT_TRUE(Wrap("outer", e).Is(errBusy()));
}

TEST(ErrorTest, ErrnoRootsReadLikeSystemTexts) {
  Error e = ErrnoError("open /nope", ENOENT);
  EXPECT_EQ(e.Message(), "open /nope: no such file or directory");
  EXPECT_EQ(e.Errno(), ENOENT);
  EXPECT_TRUE(IsNotExist(Wrap("load", e)));
}

TEST(ResultTest, TryPropagatesErrorsAndValues) {
  EXPECT_EQ(*doubled(4), 8);
  auto bad = doubled(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "parse: not positive");

  Status s = chain();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Is(errBusy()));
}

TEST(ResultTest, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

}  // namespace
}  // namespace mivra::base
