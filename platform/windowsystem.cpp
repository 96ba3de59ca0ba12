/*
 * Answers questions about the window system by reading window properties from the X server over
 * Qt's own connection. A property is read in two steps, its name turned into an atom and the atom
 * into bytes, each waiting for the server's reply. Where Qt does not run on xcb there is no
 * connection, and the public functions answer without asking.
 */
#include "platform/windowsystem.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_connection_t* X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// xcb hands out replies from malloc, to be released with free, not delete.
struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 1 asks for existing atoms only: a name nobody has registered gives none instead of being
    // created.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The bytes of a window's property, or nothing when it has none.
QByteArray Property(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const xcb_atom_t atom = Atom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return {};
    // The length counts units of four bytes, so at most 16 KiB are read.
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    // Copies the bytes, since the reply is freed on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

namespace windowsystem {

bool MaximisesWindows()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // An EWMH window manager names its check window on the root window.
    return screen && Property(connection, screen->root, "_NET_SUPPORTING_WM_CHECK").size() >= 4;
}

bool PlacesFramesLate()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    return X11Connection() && MaximisesWindows();
}

QString ShownTitle(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return window.windowTitle();
    // Without the property the answer is empty; windowTitle() does not stand in for it.
    return QString::fromUtf8(Property(connection, xcb_window_t(window.winId()), "_NET_WM_NAME"));
}

} // namespace windowsystem
