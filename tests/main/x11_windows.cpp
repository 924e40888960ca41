#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// _NET_WM_PID, which SDL sets on its windows.
long window_pid(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    long pid = -1;
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property != 0 && XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                            &after, &data) == Success && data != nullptr) {
        if (items == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

} // namespace

std::optional<WindowGeometry> find_window(const std::string& title, long pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<WindowGeometry> found;
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                XWindowAttributes attributes;
                if (title == name && window_pid(display, children[i]) == pid && XGetWindowAttributes(display, children[i], &attributes) != 0) {
                    found = WindowGeometry{attributes.width, attributes.height};
                }
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}
