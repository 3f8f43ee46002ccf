// Binds the engine's drawing operations to Xlib, for the Linux hack: the
// canvas of GDI's object model (common/gdi_model.h), which keeps the
// objects, the device contexts and the pen-to-colour rule.
//
// One drawable at a time. The colour a figure is drawn in becomes an X pixel
// value: computed from the visual's masks on TrueColor, looked up in colours
// allocated once at bind time on other visuals (every colour a palette of
// the engine holds is a ramp table entry or black; on a full colormap, the
// nearest colour allocated, or the screen's black or white). Lines,
// rectangles, ellipses and rounded rectangles cover the pixels GDI gives
// them with a one-pixel pen and a hollow brush (ellipses and rounded
// rectangles by GDI's rule in raster/round_box.h, the rasterizer's own).
//
// Drawing sends requests and waits for no reply; FlushX11Drawing sends them.
// X errors (a destroyed window) arrive through the display's error handler,
// which is the caller's.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "engine/gdi_seam.h"

// Binds the engine's device context to `drawable`, which has the given
// visual, colormap and depth (for a window: XGetWindowAttributes'). Makes
// the graphics contexts and, on visuals other than TrueColor, allocates the
// colours (the only round trips the binding makes). Returns the device
// context to hand to StepPattern. Binding again first releases the old one.
HDC BindX11Drawable(Display* display, Drawable drawable, Visual* visual, Colormap colormap, int depth);
// Fills 0..width-1 x 0..height-1 of the drawable with black: at start and
// when the window's size changes, before InitPattern at the new size.
void ClearX11Drawable(int width, int height);
// Fills the rectangle at x, y of the drawable with black: an area of the
// window that was uncovered (Expose), as a black background brush paints it.
void ClearX11Area(int x, int y, int width, int height);
// Sends the requests drawn since the last flush (one XFlush).
void FlushX11Drawing();
// Frees the graphics contexts, the allocated colours and every palette and
// pen made under the binding.
void ReleaseX11Binding();

// The X pixel value of a colour on the bound visual: what black and every
// palette entry become.
unsigned long X11PixelOf(uint8_t red, uint8_t green, uint8_t blue);

// What the model has made and freed since the process started, and the
// colours the binding allocated, so that tests can tell a leak from a
// steady state.
struct X11BindingStats {
    int64_t palettesCreated, palettesDeleted;
    int64_t pensCreated, pensDeleted;
    int64_t failedDeletes;    // of unknown, already deleted or still selected objects
    int64_t coloursAllocated;  // cells taken in the colormap (not TrueColor)
};
X11BindingStats X11BindingCounts();
