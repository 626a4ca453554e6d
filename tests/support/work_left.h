#pragma once

#include <gtest/gtest.h>

namespace velnor::test {

// Runs the event loop until everything started on the program's pools has come back and been
// taken in. For a fixture's TearDown, while what that work comes back to is still there.
void finishPoolWork();

// Checks at the end of every test that it left nothing running that could come back into a
// later test: pool work not yet come back fails the test by name (and is waited for, so the
// next test starts clean), and a task that runSync gave up on stops the test program before
// another test starts, since it may still resume.
class WorkLeftCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    bool stopBeforeNext_ = false;
};

}  // namespace velnor::test
