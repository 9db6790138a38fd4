// Full screen where no window manager runs (a bare X server, a kiosk): the
// switch asks a window manager to resize the window, and with none there
// nobody does, so the window is left at its old size while SDL draws for the
// new one. Here the window places itself instead.
#pragma once

#include <SDL.h>

namespace pf::desktop {

// True when the window is on an X display that no window manager looks after
// (none has put its check window on the root, as every EWMH one does).
bool unmanaged_window(SDL_Window* window);

// Moves and sizes an unmanaged window to `where` (screen pixels) and waits
// until the server has done it.
void place_unmanaged_window(SDL_Window* window, const SDL_Rect& where);

}  // namespace pf::desktop
