#include "support/work_left.h"

#include "base/pool_runs.h"
#include "base/pool_task.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace velnor::test {

namespace {

QString testName(const ::testing::TestInfo& test) {
    return QString::fromUtf8(test.test_suite_name()) + u'.' + QString::fromUtf8(test.name());
}

}  // namespace

void finishPoolWork() {
    runUntil([] {
        QCoreApplication::sendPostedEvents();
        return outstandingPoolWork() == 0 && outstandingDetachedPoolWork() == 0;
    });
}

void WorkLeftCheck::OnTestStart(const ::testing::TestInfo& test) {
    if (stopBeforeNext_) {
        std::fprintf(stderr,
                     "work left: a task that an earlier test gave up waiting for may still "
                     "resume; %s and the tests after it are not run\n",
                     qPrintable(testName(test)));
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void WorkLeftCheck::OnTestEnd(const ::testing::TestInfo& test) {
    if (abandonedTasks() > 0) {
        ADD_FAILURE() << "a task this test waited for was still running when its hang guard "
                         "fired; it may resume later into objects already gone";
        stopBeforeNext_ = true;
        return;
    }
    // Work that comes back to nothing is waited for here, not laid on the test: it is the
    // store's own (a flush of files written), and only the next test must not find it running.
    try {
        runUntil([] { return outstandingDetachedPoolWork() == 0; });
    } catch (const std::exception&) {
        ADD_FAILURE() << "detached pool work did not finish within the hang guard";
        stopBeforeNext_ = true;
        return;
    }
    const int outstanding = outstandingPoolWork();
    if (outstanding == 0) {
        return;
    }
    // Said before the wait: work that comes back into a fixture already gone may crash it, and
    // the log must still name the test that left it.
    std::fprintf(stderr, "work left: %s ended with %d piece(s) of pool work still out\n",
                 qPrintable(testName(test)), outstanding);
    std::fflush(stderr);
    ADD_FAILURE() << outstanding
                  << " piece(s) of work this test started on a thread pool had not come back by "
                     "its end; its fixture must wait for them (test::finishPoolWork() in "
                     "TearDown) or cancel them before its objects go";
    try {
        finishPoolWork();
    } catch (const std::exception&) {
        ADD_FAILURE() << "and that work did not come back within the hang guard";
        stopBeforeNext_ = true;
    }
}

}  // namespace velnor::test
