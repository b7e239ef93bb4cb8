#pragma once
// Runs one test of this test program in a fresh process of its own: for a
// test whose work needs a process with a single thread (ThreadSanitizer
// refuses to start threads in a child forked from a threaded process), or a
// controlling terminal of its own.

#include <functional>
#include <string>

namespace mivra::testing {

// Starts this test program again with only `test` ("Suite.Name") selected and
// MIVRA_SELF_EXEC=<test> in its environment; returns its wait status, or -1
// when it could not be started. beforeExec runs in the child between fork
// and exec: async-signal-safe calls only.
int RunTestInChild(const std::string& test, const std::function<void()>& beforeExec = {});

// True inside a run started by RunTestInChild for test.
bool InChildRunOf(const std::string& test);

}  // namespace mivra::testing
