// Termination signals: the first reaches the handler through the loop, a second one ends the process, and
// without a handler the default action is back.
#include "platform/signals.h"
#include "platform/window/window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

int g_handled = 0, g_handledSignal = 0;

void CountSignal(int signalNumber) {
    g_handled++;
    g_handledSignal = signalNumber;
}

TEST(Signals, TheFirstReachesTheHandlerInTheLoopASecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int s : {SIGTERM, SIGINT}) {
        g_handled = 0;
        SetTerminationHandler(CountSignal);
        raise(s);
        EXPECT_EQ(g_handled, 0) << "the signal handler itself calls nothing";
        for (int i = 0; i < 100 && !g_handled; i++) QCoreApplication::processEvents();
        EXPECT_EQ(g_handled, 1);
        EXPECT_EQ(g_handledSignal, s);
        SetTerminationHandler(nullptr);
    }
    EXPECT_EXIT(
        {
            SetTerminationHandler(CountSignal);
            raise(SIGTERM);
            raise(SIGTERM); // the program is still closing: this one ends it
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(
        {
            SetTerminationHandler(CountSignal);
            SetTerminationHandler(nullptr);
            raise(SIGINT);
        },
        testing::KilledBySignal(SIGINT), "");
}

} // namespace
