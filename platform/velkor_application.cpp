/*
 * Brings exceptions from Qt event handlers, guarded calls and finished worker jobs to one error
 * box. The catch blocks pass nothing on: showCurrentException picks up whichever exception is
 * being handled at that moment.
 */
#include "platform/velkor_application.h"

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "base/progress.h"
#include "base/ui_services.h"

namespace velkor {

VelkorApplication::VelkorApplication(int& argc, char** argv, NumberFormat numbers) : QApplication(argc, argv) {
    // QApplication has just taken LC_ALL from the environment; undo that for numbers only.
    if (numbers == NumberFormat::Point) {
        // The C library and Qt keep separate locales, so both are set.
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());
    }
}

bool VelkorApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
    }
    return false;
}

void showCurrentException() noexcept {
    std::string text;
    try {
        // Rethrows the active exception to find its type; with none active this ends the program.
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "An unexpected error occurred.";
    }
    try {
        ui().showError(text);
    } catch (...) {
        // The error box itself may throw, and an exception leaving a noexcept function would
        // terminate the program.
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

bool jobSucceeded(std::exception_ptr error) noexcept {
    if (!error) return true;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
    } catch (...) {
        showCurrentException();
    }
    return false;
}

bool runGuarded(const std::function<void()>& work) noexcept {
    try {
        work();
        return true;
    } catch (...) {
        showCurrentException();
        return false;
    }
}

}  // namespace velkor
