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

std::optional<unsigned long> find_window_id(const std::string& title, long pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<unsigned long> found;
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (title == name && window_pid(display, children[i]) == pid) found = children[i];
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

std::optional<WindowGeometry> find_window(const std::string& title, long pid) {
    const std::optional<unsigned long> window = find_window_id(title, pid);
    if (!window) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<WindowGeometry> found;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, *window, &attributes) != 0) found = WindowGeometry{attributes.width, attributes.height, attributes.x, attributes.y};
    XCloseDisplay(display);
    return found;
}

bool close_windows(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    bool closed = false;
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (title == name) {
                    XEvent event{};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = children[i];
                    event.xclient.message_type = protocols;
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = static_cast<long>(delete_window);
                    event.xclient.data.l[1] = CurrentTime;
                    XSendEvent(display, children[i], False, NoEventMask, &event);
                    closed = true;
                }
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return closed;
}
