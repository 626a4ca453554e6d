// The main() of every test executable: an application object for the event loop, the
// offscreen platform, and a home folder of its own so no test touches the real user's.
#include "support/test_env.h"
#include "support/work_left.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    velnor::test::isolateHome();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Appended last, so it sees a test end before the printer reports it.
    ::testing::UnitTest::GetInstance()->listeners().Append(new velnor::test::WorkLeftCheck);
    return RUN_ALL_TESTS();
}
