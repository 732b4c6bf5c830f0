// Runs one test of the calling test program as a child process, for tests that kill a process
// in the middle of its work: the child finds its settings in the environment and reports
// progress, one byte at a time, on descriptor 3.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vltest {

class ChildTest {
  public:
    // Starts this program with only the test `testName` ("Suite.Name") and `environment`
    // ("NAME=value") added to the parent's environment.
    ChildTest(const std::string& testName, const std::vector<std::string>& environment);
    // Kills the child if it still runs.
    ~ChildTest();
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads `count` report bytes; false when the child closed its end first.
    bool readReports(size_t count, std::string* reports = nullptr);
    // SIGKILL, then waits; true when the child died of it.
    bool kill();
    // Waits for the child to end by itself; its exit status, or -1 when killed by a signal.
    int wait();

  private:
    pid_t pid_ = -1;
    int reports_ = -1;
};

// In the child: writes one report byte for the parent; false when nobody listens.
bool reportToParent(char report = '.');

}  // namespace vltest
