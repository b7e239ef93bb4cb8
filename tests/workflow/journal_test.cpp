// The resume journal: its file name digest, the exact bytes of its lines,
// what a rerun takes from it, and a journal that cannot be written.

#include "workflow/journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

#include "base/files.h"
#include "base/paths.h"

namespace mivra::workflow {
namespace {

// The fixture gives a test its own temporary directory as workspace, opens the journal of the
// workflow "wf" in it and compares the returned object with the file on disk. Opening reads an
// existing file and keeps its results when the script hash in the header matches; otherwise it
// starts a file holding just a header. Put and Get then go through the journal object. Some tests
// write the file by hand before opening, so they rely on knowing the name that opening computes.
class JournalTest : public ::testing::Test {
 protected:
  JournalTest() : tmp_(base::TempDir::Create().value()) {}
  // Repeats the directory that opening derives from the workspace path, so that tests can place or
  // inspect files there.
  std::string dir() const { return tmp_.path() + "/.mivra/workflows/.journal"; }
  OpenedJournal open(const std::string& source, const std::string& args = "null", const std::string& salt = "") {
    return loadWorkflowJournal(tmp_.path(), "wf", source, args, salt);
  }
  base::TempDir tmp_;
};

TEST(JournalDigestTest, ArgumentsJSONFormAndFileNameDigest) {
  EXPECT_EQ(argsJSONText(std::nullopt), "null");
  // The digest is cut to the requested number of hex digits. This value names the journal opened
  // with null arguments and no salt, hence the literal wf.74234e98.jsonl in later tests.
  EXPECT_EQ(hashHex("null", 8), "74234e98");
  // Keys sorted by bytes, HTML characters escaped, numbers in their shortest form.
  EXPECT_EQ(argsJSONText(nlohmann::json::parse(R"({"b":1.50,"a":"<&>","c":[1e21,1.0,7]})")),
            R"({"a":"\u003c\u0026\u003e","b":1.5,"c":[1e+21,1,7]})");
  // Lengths 0 and 70 both give the full 64 digits: zero means uncut, and a length past the end is
  // clamped.
  EXPECT_EQ(hashHex("", 0).size(), 64u);
  EXPECT_EQ(hashHex("", 70).size(), 64u);
  EXPECT_EQ(hashHex("x", 16).size(), 16u);
}

TEST_F(JournalTest, NewJournalIsAHeaderOnlyPrivateFile) {
  OpenedJournal j = open("src");
  ASSERT_TRUE(j.usable);
  EXPECT_EQ(j.count, 0);
  EXPECT_EQ(j.journal->path(), dir() + "/wf.74234e98.jsonl");
  EXPECT_EQ(base::ReadFile(j.journal->path()).value(), "{\"script_hash\":\"" + hashHex("src", 16) + "\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat(j.journal->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Lines are appended in call order, so number 2 stands before 0 in the file. The newline inside
  // the result is escaped, which keeps one result on one line for the reader.
  j.journal->Put(2, "two <b>\n");
  j.journal->Put(0, "zero");
  EXPECT_EQ(base::ReadFile(j.journal->path()).value(),
            "{\"script_hash\":\"" + hashHex("src", 16) + "\"}\n" +
                R"({"seq":2,"result":"two \u003cb\u003e\n"})" "\n" R"({"seq":0,"result":"zero"})" "\n");
  EXPECT_EQ(j.journal->Get(2), "two <b>\n");
  EXPECT_EQ(j.journal->Get(1), std::nullopt);

  // Arguments and salt both enter the file name, so this opens a second file and leaves the first
  // one for Discard below.
  EXPECT_EQ(open("src", "{}", "c1").journal->path(), dir() + "/wf." + hashHex("{}", 8) + ".c1.jsonl");
  j.journal->Discard();
  EXPECT_FALSE(base::Exists(j.journal->path()));
}

TEST_F(JournalTest, RerunTakesMatchingLinesAndSkipsDamagedOnes) {
  const std::string header = "{\"script_hash\":\"" + hashHex("src", 16) + "\"}\n";
  ASSERT_TRUE(base::MkdirAll(dir(), 0700).ok());
  const std::string path = dir() + "/wf.74234e98.jsonl";
  // The blank line, the line that is not JSON and the one whose seq is a string are skipped
  // without ending the read. That leaves 0, 1, 3 and 0 again: three distinct numbers, with the
  // later a2 replacing a.
  ASSERT_TRUE(base::WriteFile(path,
                              header + R"({"seq":0,"result":"a"})" "\n\nnot json\n" R"({"seq":"1","result":"x"})"
                                       "\n" R"({"seq":1,"result":"b"})" "\n" R"({"seq":3,"result":"d"})" "\n"
                                       R"({"seq":0,"result":"a2"})" "\n",
                              0600)
                  .ok());
  OpenedJournal j = open("src");
  EXPECT_TRUE(j.usable);
  EXPECT_EQ(j.count, 3);
  EXPECT_EQ(j.journal->Get(0), "a2");
  EXPECT_EQ(j.journal->Get(3), "d");

  // One changed byte of the script empties the file.
  OpenedJournal changed = open("src!");
  // The source is not part of the file name, so both opens share one path, and the header mismatch
  // is what drops the old results.
  EXPECT_EQ(changed.count, 0);
  EXPECT_EQ(base::ReadFile(path).value(), "{\"script_hash\":\"" + hashHex("src!", 16) + "\"}\n");
}

TEST_F(JournalTest, UnwritableDirectoryKeepsResultsInMemory) {
  // A regular file named .mivra makes creating a directory below it fail even for root, whom
  // permission bits would not stop.
  ASSERT_TRUE(base::WriteFile(tmp_.path() + "/.mivra", "a file where the directory belongs", 0600).ok());
  OpenedJournal j = open("src");
  // The journal object exists even when usable is false, so Put, Get and Discard can be called
  // without a check.
  EXPECT_FALSE(j.usable);
  j.journal->Put(0, "kept");
  EXPECT_EQ(j.journal->Get(0), "kept");
  j.journal->Discard();
}

// Something other than a regular file at the journal's path (here a FIFO no
// one writes to) is neither read nor appended to: the workflow must not hang.
TEST_F(JournalTest, AFifoAtTheJournalPathNeitherBlocksNorIsRead) {
  ASSERT_TRUE(base::MkdirAll(dir(), 0700).ok());
  const std::string path = dir() + "/wf.74234e98.jsonl";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO with no peer blocks by default, so the call runs on another thread and the wait
  // is bounded.
  auto opened = std::async(std::launch::async, [this] { return open("src"); });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "opening blocked on the FIFO";
  OpenedJournal j = opened.get();
  EXPECT_EQ(j.count, 0);
  EXPECT_TRUE(j.usable) << "the FIFO is replaced by a fresh journal";

  // The path held a regular file at opening and becomes a FIFO afterwards, so appending is tested
  // apart from opening. Get still answers, from memory.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto put = std::async(std::launch::async, [&j] { j.journal->Put(1, "one"); });
  ASSERT_EQ(put.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "appending blocked on the FIFO";
  EXPECT_EQ(j.journal->Get(1), "one");
}

}  // namespace
}  // namespace mivra::workflow
