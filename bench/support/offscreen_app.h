#pragma once
// The application object of a window benchmark: offscreen unless the environment names a platform.

#include <QApplication>
#include <cstdlib>

namespace velkor::bench {

inline QApplication& offscreenApp() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "velkor_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace velkor::bench
