#include "apps/desktop/window_place.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(PUBFRUIT_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace pf::desktop {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(PUBFRUIT_X11)
namespace {
bool x11_of(SDL_Window* window, ::Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  // SDL reads this version to know the struct's layout, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}
}  // namespace

bool unmanaged_window(SDL_Window* window) {
  ::Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_of(window, display, xwindow)) return false;
  // True looks the atom up without making it: None means no client has named it on this server, so
  // no manager can have set the property.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return !found;
}

void place_unmanaged_window(SDL_Window* window, const SDL_Rect& where) {
  ::Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_of(window, display, xwindow) || where.w <= 0 || where.h <= 0) return;
  XMoveResizeWindow(display, xwindow, where.x, where.y, static_cast<unsigned>(where.w), static_cast<unsigned>(where.h));
  XRaiseWindow(display, xwindow);
  // Xlib only queues the requests above; XSync sends them and waits, and False leaves queued
  // events in place for SDL.
  XSync(display, False);
}
#else
bool unmanaged_window(SDL_Window*) { return false; }
void place_unmanaged_window(SDL_Window*, const SDL_Rect&) {}
#endif

}  // namespace pf::desktop
