#include "platform/window_translucency.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#ifdef VELNOR_X11_COMPOSITING_CHECK
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace velnor {

namespace {

#ifdef VELNOR_X11_COMPOSITING_CHECK
// The screen number of DISPLAY (":1.2" is screen 2); 0 when it names none.
int displayScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    if (dot <= colon) {
        return 0;
    }
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> (the EWMH rule).
bool x11CompositorRunning() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false;  // never interned: no compositor ever claimed it
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}
#endif

}  // namespace

bool translucentWindowsComposited() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("xcb")) {
#ifdef VELNOR_X11_COMPOSITING_CHECK
        return x11CompositorRunning();
#else
        return false;
#endif
    }
    // Wayland, Windows and macOS always composite; the offscreen platform blends itself.
    return true;
}

}  // namespace velnor
