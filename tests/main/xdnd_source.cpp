/*
 * Plays the source side of an XDND drag and drop over an X connection of its own, and turns paths
 * into file URIs. drop_uris joins the URIs into one text and hands it to a Source, whose drop
 * method sends the enter, position and drop messages in that order and waits for an answer after
 * position and after drop. While it waits, wait_for also serves the target's requests for the
 * selection, so the list goes out from inside the wait loop. The steps record their results in one
 * DropOutcome, returned early with an error when a step fails.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace xdnd {

namespace {

// The highest version offered. drop takes the smaller of this and the target's, so a target that
// announces 4 is spoken to in version 4, and one that announces 6 in version 5.
constexpr long our_version = 5;

struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list;

    // With False, XInternAtom creates a name the server does not know yet, so the messages can be
    // built even if no other client has used XDND before.
    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)), enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)), status(XInternAtom(display, "XdndStatus", False)),
          leave(XInternAtom(display, "XdndLeave", False)), drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)), selection(XInternAtom(display, "XdndSelection", False)),
          action_copy(XInternAtom(display, "XdndActionCopy", False)), uri_list(XInternAtom(display, "text/uri-list", False)) {}
};

// The XdndAware version of the window; 0 when it has none.
long aware_version(Display* display, Window window, Atom aware) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(display, window, aware, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
        // Xlib returns format 32 items as an array of longs, also where a long has 64 bits, so the
        // item is read at the full width of an Atom.
        if (type == XA_ATOM && format == 32 && items == 1) version = static_cast<long>(*reinterpret_cast<Atom*>(data));
        XFree(data);
    }
    return version;
}

// Sends five longs as one format 32 message. The empty event mask makes the server deliver it to
// the client that created the window, whatever events that client selected.
void send_client_message(Display* display, Window to, Atom type, const long (&data)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

// A server time, from a property change on our own window (drops use no CurrentTime).
Time server_time(Display* display, Window window) {
    // Has to come before the change below, or the server would not report that change to this
    // client.
    XSelectInput(display, window, PropertyChangeMask);
    const unsigned char nothing = 0;
    // Appending zero bytes leaves the title as it is but still produces a PropertyNotify, which
    // carries the server's time.
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

// Performs one drop: outcome_ gathers results and is not reset between calls. Its window owns the
// selection and also identifies the source in the messages. The display must stay open until the
// destructor has run.
class Source {
public:
    Source(Display* display, const std::string& uri_list, std::chrono::milliseconds limit)
        : display_(display), atoms_(display), uri_list_(uri_list), limit_(limit),
          window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)) {}
    ~Source() { XDestroyWindow(display_, window_); }

    DropOutcome drop(Window target, int x, int y) {
        // A window without the property counts as version 0, so it fails the check below like one
        // that is too old.
        outcome_.version = static_cast<int>(std::min(our_version, aware_version(display_, target, atoms_.aware)));
        if (outcome_.version < 3) return fail("the window is not XdndAware (version 3 or later)");
        const Time time = server_time(display_, window_);
        // The selection is owned before the first message goes out, because the target may ask for
        // the data as soon as it hears of the drag.
        XSetSelectionOwner(display_, atoms_.selection, window_, time);
        // XSetSelectionOwner returns no usable result, so the server is asked who the owner is
        // now.
        if (XGetSelectionOwner(display_, atoms_.selection) != window_) return fail("could not own XdndSelection");

        int root_x = 0, root_y = 0;
        Window child = None;
        // The position message carries root window coordinates, while x and y count from the
        // target's corner.
        XTranslateCoordinates(display_, target, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
        const long source = static_cast<long>(window_);
        // The version sits in the top byte: 5 becomes 0x05000000. The clear lowest bit says that
        // the types offered are all in the three slots that follow, here one type and two None.
        send_client_message(display_, target, atoms_.enter,
                            {source, long(outcome_.version) << 24, long(atoms_.uri_list), None, None});
        // Root x goes in the upper 16 bits and root y in the lower: the point (300, 200) becomes
        // 0x012C00C8.
        send_client_message(display_, target, atoms_.position,
                            {source, 0, (long(root_x) << 16) | long(root_y), long(time), long(atoms_.action_copy)});

        XEvent status{};
        // The comma expression copies the matching event out of the loop and still yields true.
        if (!wait_for([&](const XEvent& e) { return is_message(e, atoms_.status, target) && (status = e, true); })) {
            return fail("no XdndStatus after XdndPosition");
        }
        outcome_.accepted = (status.xclient.data.l[1] & 1) != 0;
        if (!outcome_.accepted) {
            // After a refusal the target gets a leave message instead of a drop, which ends the
            // drag on its side.
            send_client_message(display_, target, atoms_.leave, {source, 0, 0, 0, 0});
            return fail("XdndStatus refused the drop");
        }

        send_client_message(display_, target, atoms_.drop, {source, 0, long(time), 0, 0});
        XEvent finished{};
        // The target normally asks for the list during this wait, so data_sent is set by answer
        // before the finished message arrives.
        if (!wait_for([&](const XEvent& e) { return is_message(e, atoms_.finished, target) && (finished = e, true); })) {
            return fail("no XdndFinished after XdndDrop");
        }
        outcome_.finished = true;
        // Before version 5 the message carries no result.
        outcome_.drop_succeeded = outcome_.version < 5 || (finished.xclient.data.l[1] & 1) != 0;
        // Tested last, so the outcome can report finished and still carry this error.
        if (!outcome_.data_sent) return fail("the target never asked for the list");
        return outcome_;
    }

private:
    // In the target's replies the first long names the window that answers, so replies from other
    // windows do not match.
    bool is_message(const XEvent& e, Atom type, Window from) const {
        return e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == type &&
               static_cast<Window>(e.xclient.data.l[0]) == from;
    }

    // Keeps the fields set by earlier steps, which show the caller how far the drop came.
    DropOutcome fail(const std::string& error) {
        outcome_.error = error;
        return outcome_;
    }

    // Answers a conversion of the selection: the list for "text/uri-list", a refusal for the rest.
    void answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so unless the list is
        // stored below.
        reply.xselection.property = None;
        if (request.selection == atoms_.selection && request.target == atoms_.uri_list) {
            // A requestor that names no property is an old one: the target is the property.
            const Atom property = request.property != None ? request.property : request.target;
            // The data must be in place before the SelectionNotify goes out, since the requestor
            // reads the property on that event.
            XChangeProperty(display_, request.requestor, property, atoms_.uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri_list_.data()), static_cast<int>(uri_list_.size()));
            reply.xselection.property = property;
            outcome_.data_sent = true;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    // Handles events until one satisfies wanted; false when the limit passes first.
    bool wait_for(const std::function<bool(const XEvent&)>& wanted) {
        // One deadline for the whole call: events that arrive meanwhile do not restart it. Each
        // call gets the full limit anew.
        const auto end = std::chrono::steady_clock::now() + limit_;
        for (;;) {
            // The queue is drained before polling, because Xlib may already have read events from
            // the socket, and poll would not see those.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest && event.xselectionrequest.owner == window_) answer(event.xselectionrequest);
                else if (wanted(event)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            // Sleeps at most 50 ms at a time: with 120 ms left and no events, about 50, 50 and 20.
            poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 50)));
        }
    }

    Display* display_;
    Atoms atoms_;
    std::string uri_list_;
    std::chrono::milliseconds limit_;
    Window window_;
    DropOutcome outcome_;
};

} // namespace

DropOutcome drop_uris(unsigned long window, int x, int y, const std::vector<std::string>& uris,
                      std::chrono::milliseconds limit) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return DropOutcome{.error = "cannot open the display"};
    // The list's lines end in CR LF.
    std::string list;
    for (const std::string& uri : uris) list += uri + "\r\n";
    // The temporary Source dies at the end of this statement, so its window is destroyed while the
    // display is still open.
    DropOutcome outcome = Source(display, list, limit).drop(static_cast<Window>(window), x, y);
    XCloseDisplay(display);
    return outcome;
}

std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file://";
    // Works on bytes, so a two-byte UTF-8 character gives two escapes: C3 A9 becomes "%C3%A9".
    // Unsigned values keep each escape at two digits.
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

} // namespace xdnd
