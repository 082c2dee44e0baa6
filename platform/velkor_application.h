#pragma once
// The application object of every deliverable: it fixes the number format where the program
// needs one and is the one place where an exception leaving an event handler is shown.

#include <QApplication>
#include <exception>
#include <functional>

namespace velkor {

enum class NumberFormat {
    Point,     // C number format (decimal point "."), whatever the user's regional settings
    Regional,  // the user's regional settings
};

class VelkorApplication : public QApplication {
public:
    VelkorApplication(int& argc, char** argv, NumberFormat numbers = NumberFormat::Point);

    // Delivers the event; an exception thrown while handling it is shown in the error box and
    // goes no further, so none crosses the event loop.
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the text of the exception being handled through the error box (call inside a catch).
void showCurrentException() noexcept;

// Runs work; an exception it throws is shown in the error box. True when work completed.
bool runGuarded(const std::function<void()>& work) noexcept;

// How a worker's job ended: true when it completed (no error); a failure is shown in the error
// box, a stop (Cancelled) is no failure and shows nothing.
bool jobSucceeded(std::exception_ptr error) noexcept;

}  // namespace velkor
