#include "ui/gtk/GtkWindowProcesses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vx::ui {

namespace {

// The process a window names; 0 when it names none.
long ProcessOf(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The shown windows among `window`'s children that name their process; a window manager's frame
// holds the program's own window one level further down.
void Collect(Display* display, Window window, Atom pidAtom, int depth, std::vector<long>& out)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (const long pid = ProcessOf(display, children[i], pidAtom))
            out.push_back(pid);
        else if (depth < 1)
            Collect(display, children[i], pidAtom, depth + 1, out);
    }
    if (children)
        XFree(children);
}

} // namespace

std::vector<long> GtkShownWindowProcesses()
{
    std::vector<long> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return out;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
    if (pidAtom == None)
        return out;
    // A window may go while it is looked at: its errors are dropped, not fatal.
    gdk_x11_display_error_trap_push(display);
    Collect(x, DefaultRootWindow(x), pidAtom, 0, out);
    gdk_x11_display_error_trap_pop_ignored(display);
    return out;
}

} // namespace vx::ui
