#pragma once

#include <X11/Xlib.h>

namespace vx::e2e {

// A test reads a live display: a window listed a moment ago may be gone when its title or
// property is read (a dialog closing, a browser starting and quitting). Xlib's own handler ends
// the whole test program on such an error; with this one the request fails instead, as it would
// had the window gone a moment earlier, and the caller's loop goes on. Any other error still
// goes to Xlib's handler, which reports it and ends the program.
inline void IgnoreVanishedWindows()
{
    static XErrorHandler xlibs = nullptr;
    static const XErrorHandler ours = [](::Display* display, XErrorEvent* error) -> int {
        if (error->error_code == BadWindow || error->error_code == BadDrawable)
            return 0;
        return xlibs ? xlibs(display, error) : 0;
    };
    const XErrorHandler previous = XSetErrorHandler(ours);
    if (previous != ours)
        xlibs = previous;
}

} // namespace vx::e2e
