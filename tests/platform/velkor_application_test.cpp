/*
 * Checks that an exception thrown in a clicked slot, a queued call, a timer or guarded work ends
 * as an error message in the scripted UI, with the event loop still running. One table of throwers
 * drives both the click test and the runGuarded test. Each case makes its own ScopedScriptedUi, so
 * the messages it counts are its own. qtApp() comes first in each test, before widgets, timers or
 * guarded work.
 */
#include "platform/velkor_application.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <new>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/error.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

// Allocations made while it lives are not reported as leaks (LeakSanitizer builds). These tests
// let exceptions unwind through Qt's delivery of events, which frees nothing on the way: what Qt
// held for the event is lost on purpose there, not by our code.
struct LeakCheckPaused {
#if defined(__SANITIZE_ADDRESS__)
    // The calls must balance, so the pair is tied to the object's scope and holds even when a test
    // returns early.
    LeakCheckPaused() { __lsan_disable(); }
    ~LeakCheckPaused() { __lsan_enable(); }
#endif
};

struct Thrower {
    const char* name;
    std::function<void()> raise;
    std::string shown;
};

// raise throws and shown is the exact text expected. The bad_alloc text is asked of the library
// because the standard leaves its wording open, and the thrown int has no text, so a fixed
// sentence stands in.
const std::vector<Thrower>& throwers() {
    static const std::vector<Thrower> all = {
        {"velkor error", [] { throw Error("Invalid GSF file"); }, "Invalid GSF file"},
        {"standard exception", [] { throw std::out_of_range("row 12 out of range"); }, "row 12 out of range"},
        {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not an exception class", [] { throw 42; }, "An unexpected error occurred."},
    };
    return all;
}

TEST(VelkorApplication, ExceptionFromAClickedSlotIsShownAndTheLoopGoesOn) {
    test::qtApp();
    [[maybe_unused]] LeakCheckPaused paused;
    for (const Thrower& t : throwers()) {
        SCOPED_TRACE(t.name);
        ScopedScriptedUi scripted;
        QPushButton button("Run naSVD");
        button.resize(120, 30);
        button.show();
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            // Only the first click throws; the second must arrive and pass quietly.
            if (++clicks == 1) t.raise();
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(scripted->texts("error"), std::vector<std::string>{t.shown});
        // The button and the loop still work after the failed handler.
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks, 2);
        // Counts messages of every kind, so the second click added none.
        EXPECT_EQ(scripted->messages.size(), 1u);
    }
}

TEST(VelkorApplication, ExceptionFromQueuedCallsAndTimersIsShown) {
    test::qtApp();
    [[maybe_unused]] LeakCheckPaused paused;
    ScopedScriptedUi scripted;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [] { throw Error("SVD failed (INFO = 3)"); }, Qt::QueuedConnection);
    QTimer::singleShot(0, &context, [] { throw std::runtime_error("Disk full"); });
    EXPECT_TRUE(test::waitUntil([&] { return scripted->texts("error").size() == 2; }));
    // The order matters too: the queued call was posted before the timer was set.
    EXPECT_EQ(scripted->texts("error"), (std::vector<std::string>{"SVD failed (INFO = 3)", "Disk full"}));
}

TEST(RunGuarded, ReportsWhetherTheWorkCompleted) {
    test::qtApp();
    {
        ScopedScriptedUi scripted;
        bool ran = false;
        EXPECT_TRUE(runGuarded([&] { ran = true; }));
        EXPECT_TRUE(ran);
        EXPECT_TRUE(scripted->messages.empty());
    }
    for (const Thrower& t : throwers()) {
        SCOPED_TRACE(t.name);
        ScopedScriptedUi scripted;
        // Called directly, with no event delivery to unwind through, so no leak pause is needed.
        EXPECT_FALSE(runGuarded(t.raise));
        EXPECT_EQ(scripted->texts("error"), std::vector<std::string>{t.shown});
    }
}

}  // namespace
}  // namespace velkor
