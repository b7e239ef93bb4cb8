/*
 * Checks descriptor classification with a device, a pipe, a regular file and a closed descriptor,
 * then swaps a pipe in as standard input and reads it to the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fd.h"
#include "platform/stdin.h"

namespace mivra::platform {
namespace {

TEST(StdinTest, CharacterDeviceOrNot) {
  base::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(IsCharDevice(null.Get()).value_or(false), true);
  base::Result<base::Pipe> p = base::MakePipe();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(IsCharDevice(p->read.Get()).value_or(true), false);
  base::UniqueFd file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(IsCharDevice(file.Get()).value_or(true), false);
  int closed = p->write.Get();
  p->write.Reset();
  EXPECT_FALSE(IsCharDevice(closed).ok());
}

TEST(StdinTest, ReadAllStdinReadsPipedTextToItsEnd) {
  base::Result<base::Pipe> p = base::MakePipe();
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(base::WriteAll(p->write.Get(), "piped\ntext\n").ok());
  // The reader sees end of file only once the last write end is closed; left open, ReadAllStdin
  // would wait forever.
  p->write.Reset();
  base::UniqueFd saved(::fcntl(0, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(saved.Valid());
  ASSERT_EQ(::dup2(p->read.Get(), 0), 0);
  base::Result<bool> chr = StdinIsCharDevice();
  base::Result<std::string> text = ReadAllStdin();
  ::dup2(saved.Get(), 0);
  // Results are checked after descriptor 0 is restored, so a failure here cannot leave the pipe in
  // its place.
  EXPECT_EQ(chr.value_or(true), false);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "piped\ntext\n");
}

}  // namespace
}  // namespace mivra::platform
