#pragma once
// The window manager's request to close a window (its close button, Alt+F4). While a modal
// window blocks a window, Qt drops the request for it before the window sees it, so the user
// would learn nothing; a CloseRequestFilter sees the request first and hands the window it is
// for to its handler. It works on X11, where the request is a WM_DELETE_WINDOW message; on
// another platform it is not installed.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

class QWidget;

namespace velkor {

class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    // Called with the top-level widget of the program the request is for; true when it has dealt
    // with the request (Qt then sees nothing of it), false to leave it to Qt.
    using Handler = std::function<bool(QWidget& window)>;

    // Installed in the application for the filter's lifetime.
    explicit CloseRequestFilter(Handler handler);
    // Not installed, with the atoms WM_PROTOCOLS and WM_DELETE_WINDOW as given (tests).
    CloseRequestFilter(Handler handler, std::uint32_t protocolsAtom, std::uint32_t deleteWindowAtom);
    ~CloseRequestFilter() override;
    CloseRequestFilter(const CloseRequestFilter&) = delete;
    CloseRequestFilter& operator=(const CloseRequestFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    Handler handler_;
    std::uint32_t protocols_ = 0;
    std::uint32_t deleteWindow_ = 0;
    bool installed_ = false;
};

}  // namespace velkor
