/*
 * Catches X11 close requests before Qt processes them and lets a handler decide for the top-level
 * window concerned. The constructor looks up two atoms and installs the filter only when both
 * exist; nativeEventFilter then matches client messages against them and returns the handler's
 * answer, where true keeps the event from Qt.
 */
#include "platform/window_close_requests.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velkor {
namespace {

// The atom of that name on the display, 0 when the display has none.
std::uint32_t existingAtom(xcb_connection_t* connection, const char* name) {
    // The 1 means only if it exists, so the lookup never creates an atom.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return 0;
    const std::uint32_t atom = reply->atom;
    // xcb allocates the reply with malloc and leaves freeing it to the caller.
    std::free(reply);
    return atom;
}

}  // namespace

CloseRequestFilter::CloseRequestFilter(Handler handler) : handler_(std::move(handler)) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    protocols_ = existingAtom(x11->connection(), "WM_PROTOCOLS");
    deleteWindow_ = existingAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (!protocols_ || !deleteWindow_) return;
    app->installNativeEventFilter(this);
    installed_ = true;
}

// Takes the atoms as given and does not install the filter.
CloseRequestFilter::CloseRequestFilter(Handler handler, std::uint32_t protocolsAtom, std::uint32_t deleteWindowAtom)
    : handler_(std::move(handler)), protocols_(protocolsAtom), deleteWindow_(deleteWindowAtom) {}

CloseRequestFilter::~CloseRequestFilter() {
    if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!message || !protocols_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0xA1 masked gives 0x21, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_) return false;
    // internalWinId gives 0 for a widget without a native window, whereas winId would create one.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->internalWinId() == request->window) return handler_ && handler_(*window);
    return false;
}

}  // namespace velkor
