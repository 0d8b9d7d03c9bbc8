// The one thing the tests ask of Xlib directly: a close request. (Kept apart
// because Xlib's macros clash with ordinary names such as KeyPress.)
#include <X11/Xlib.h>

#include <string>

namespace zelko::e2e {

bool send_delete_window(const std::string& display, unsigned long window) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace zelko::e2e
