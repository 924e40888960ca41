#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// A window property of one item format, as bytes; empty when the window has none.
std::vector<unsigned char> property_bytes(Display* display, Window window, Atom property, Atom type, Atom* actual_type = nullptr) {
    std::vector<unsigned char> bytes;
    if (property == None) return bytes;
    Atom type_found = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &type_found, &format, &items, &after,
                           &data) == Success && data != nullptr) {
        if (format == 8) bytes.assign(data, data + items);
        else if (format == 32) bytes.assign(data, data + items * sizeof(long));
        XFree(data);
    }
    if (actual_type != nullptr) *actual_type = type_found;
    return bytes;
}

// _NET_WM_PID, which SDL sets on its windows.
long window_pid(Display* display, Window window) {
    const std::vector<unsigned char> pid = property_bytes(display, window, XInternAtom(display, "_NET_WM_PID", True), XA_CARDINAL);
    return pid.size() == sizeof(long) ? *reinterpret_cast<const long*>(pid.data()) : -1;
}

// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME of whatever text type it has. SDL sets
// the first; under a UTF-8 locale its own message box sets WM_NAME as UTF8_STRING, which
// XFetchName does not return.
std::optional<std::string> window_name(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const std::vector<unsigned char> net_name = property_bytes(display, window, XInternAtom(display, "_NET_WM_NAME", True), utf8);
    if (!net_name.empty()) return std::string(net_name.begin(), net_name.end());
    XTextProperty text{};
    if (XGetWMName(display, window, &text) == 0 || text.value == nullptr) return std::nullopt;
    std::optional<std::string> name;
    if (text.format == 8 && (text.encoding == XA_STRING || text.encoding == utf8)) {
        name = std::string(reinterpret_cast<const char*>(text.value), text.nitems);
    } else {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
            if (count > 0) name = std::string(list[0]);
            XFreeStringList(list);
        }
    }
    XFree(text.value);
    return name;
}

// Windows come and go while they are listed (the run's other programs share the X server): a
// request about one that has gone fails, which leaves it out rather than ending the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Calls visit for each top-level window of $DISPLAY with its title, until it returns false.
void for_each_top_level(const std::function<bool(Display*, Window, const std::string&)>& visit) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            const std::optional<std::string> name = window_name(display, children[i]);
            if (name && !visit(display, children[i], *name)) break;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    XSetErrorHandler(previous_handler);
}

// The parent of a process from /proc, or -1 when it has gone.
long parent_pid(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // pid (command) state ppid ...: the command may hold spaces and parentheses.
    const size_t end = line.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream rest(line.substr(end + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return parent;
}

bool in_process_tree(long pid, long ancestor) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == ancestor) return true;
        pid = parent_pid(pid);
    }
    return false;
}

// Calls visit for each top-level window with that title whose process is pid or a descendant.
void for_each_of_process_tree(const std::string& title, long pid, const std::function<void(Display*, Window)>& visit) {
    for_each_top_level([&](Display* display, Window window, const std::string& name) {
        if (name == title && in_process_tree(window_pid(display, window), pid)) visit(display, window);
        return true;
    });
}

} // namespace

std::optional<unsigned long> find_window_id(const std::string& title, long pid) {
    std::optional<unsigned long> found;
    for_each_top_level([&](Display* display, Window window, const std::string& name) {
        if (name == title && window_pid(display, window) == pid) found = window;
        return !found;
    });
    return found;
}

std::optional<WindowGeometry> find_window(const std::string& title, long pid) {
    std::optional<WindowGeometry> found;
    for_each_top_level([&](Display* display, Window window, const std::string& name) {
        XWindowAttributes attributes;
        if (name == title && window_pid(display, window) == pid && XGetWindowAttributes(display, window, &attributes) != 0)
            found = WindowGeometry{attributes.width, attributes.height, attributes.x, attributes.y};
        return !found;
    });
    return found;
}

std::vector<unsigned long> windows_of_process_tree(const std::string& title, long pid) {
    std::vector<unsigned long> windows;
    for_each_of_process_tree(title, pid, [&](Display*, Window window) { windows.push_back(window); });
    return windows;
}

bool is_top_level_window(unsigned long id) {
    bool found = false;
    for_each_top_level([&](Display*, Window window, const std::string&) {
        found = window == id;
        return !found;
    });
    return found;
}

bool close_windows_of_process_tree(const std::string& title, long pid) {
    bool closed = false;
    for_each_of_process_tree(title, pid, [&](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        closed = true;
    });
    return closed;
}

std::string window_list() {
    std::string list;
    for_each_top_level([&](Display* display, Window window, const std::string& name) {
        list += "\"" + name + "\" (pid " + std::to_string(window_pid(display, window)) + "); ";
        return true;
    });
    return list.empty() ? "no named top-level windows" : list;
}
