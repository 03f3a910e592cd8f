/*
 * Asks an X11 window manager to keep a window above the others, or to stop doing so, by sending a
 * client message to the root window. Whatever is lacking, from the X11 connection to the atoms,
 * ends in false before anything is sent. True means only that the request went out, since no
 * answer is awaited.
 */
#include "ui/qt/WindowStacking.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    // The 0 (only_if_exists) lets the server create a missing atom, so a valid atom does not prove
    // that the window manager supports it.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    std::free(reply);
    return atom;
}

} // namespace

bool RequestStaysOnTop(QWidget* window, bool bOnTop) {
    // Null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window || !window->isVisible()) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    if (!connection) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) {
        return false;
    }
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = InternAtom(connection, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE) {
        return false;
    }
    // Every screen's root gets the same request; the window manager listens on its own.
    xcb_client_message_event_t event;
    // Clears the fields not set below too, such as the last data word.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = state;
    event.data.data32[0] = bOnTop ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.data.data32[1] = above;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // from an application
    // The event goes to the root, with the masks a window manager listens for there; event.window
    // names the window that is meant.
    xcb_send_event(connection, 0, screens.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // Without the flush the request could wait in xcb's output buffer.
    xcb_flush(connection);
    return true;
}
