// Decorations that a compositing window manager draws only into its output on screen, never into
// the frame window (kwin with Breeze, Enlightenment): the frame's Composite pixmap holds nothing
// there, so a window image takes those parts from the screen where nothing covers them.
#pragma once

#include "platform/x11/clients.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace x11 {

// Fills each decoration band of a window image (the sides of the visible window `visible`, in
// root coordinates, around its client area) that the frame's pixmap left wholly black, never
// drawn, with what the screen shows there, wherever no window stacked above `topLevel` covers it
// and the screen reaches; the rest stays as it was. The pixels are 32-bit B, G, R, X words.
void fillUndrawnDecorations(xcb_connection_t* c, xcb_window_t topLevel, const OuterFrame& visible, uint8_t* pixels,
                            int width, int height, size_t stride);

}  // namespace x11
