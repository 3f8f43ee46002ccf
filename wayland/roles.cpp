// The surfaces' roles. With a layer shell: an overlay layer surface on the
// picture's output, anchored to its four edges, taking the keyboard. Without
// one: a fullscreen window on the picture's output (each output has a
// picture of its own), or on the one the compositor picks when it named none.
#include "wayland/roles.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland/client.h"
#include "wayland/layer_shell.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Acknowledges before SizePicture runs, because the commit made there is what applies the
// acknowledged configure. A configure that repeats the size only commits, and the pattern runs on;
// a new pixel size starts the pattern again on new buffers.
void OnLayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                      uint32_t height) {
    auto* picture = static_cast<Picture*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    // Zero in either direction would leave the size to the client, which has none of its own for a
    // layer surface, so the client ends before the stored size is touched.
    if (width == 0 || height == 0) {
        FailClient(picture->client, "the compositor gave the layer surface no size");
        return;
    }
    picture->logicalWidth = int32_t(width);
    picture->logicalHeight = int32_t(height);
    SizePicture(picture);
}

// The compositor closed it (its output is going): this picture ends, the
// others run on.
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) { ClosePicture(static_cast<Picture*>(data)); }

const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

// Only stores the size. The xdg_surface configure that closes the sequence reaches OnXdgConfigure,
// which acknowledges it and draws.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* picture = static_cast<Picture*>(data);
    // A size of 0 leaves it to the client: the last one, or a window's.
    if (width > 0 && height > 0) {
        picture->logicalWidth = width;
        picture->logicalHeight = height;
    } else if (picture->logicalWidth == 0) {
        // A first configure of 0x0 gives 800x600, while 0x0 after 1920x1080 keeps 1920x1080.
        // ReleaseRole zeroes the size, so a surface made anew can come here again.
        picture->logicalWidth = 800;
        picture->logicalHeight = 600;
    }
}

void OnToplevelClose(void* data, xdg_toplevel*) { NoteInput(static_cast<Picture*>(data)->client); }

// The null entries are for configure_bounds and wm_capabilities, which came with xdg_wm_base
// versions 4 and 5. libwayland aborts on an event whose handler is null, so the global has to be
// bound below version 4.
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

void OnXdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    SizePicture(static_cast<Picture*>(data));
}

const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

// The scale comes in 120ths, so 180 means 1.5. It may come before the first configure: SizePicture
// then returns on the zero logical size, and the stored scale is used once a size is known.
void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    auto* picture = static_cast<Picture*>(data);
    picture->facts.preferredScale = scale;
    SizePicture(picture);
}

const wp_fractional_scale_v1_listener kFractionalScaleListener = {OnPreferredScale};

}  // namespace

// Expects the role fields to be null, as ReleaseRole leaves them: a field not set here is later
// read as absent.
void MakeRole(Picture* picture) {
    const Globals& globals = picture->client->globals;
    picture->surface = wl_compositor_create_surface(globals.compositor);
    if (globals.viewporter != nullptr) {
        picture->viewport = wp_viewporter_get_viewport(globals.viewporter, picture->surface);
        // Asked for only with a viewport, since buffers at a fractional scale need one to be shown
        // at the logical size.
        if (globals.fractionalScales != nullptr) {
            picture->fractionalScale =
                wp_fractional_scale_manager_v1_get_fractional_scale(globals.fractionalScales, picture->surface);
            wp_fractional_scale_v1_add_listener(picture->fractionalScale, &kFractionalScaleListener, picture);
        }
    }
    // A picture without an output takes the window path even where there is a layer shell.
    if (globals.layerShell != nullptr && picture->output != nullptr) {
        picture->layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            globals.layerShell, picture->surface, picture->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorl");
        zwlr_layer_surface_v1_add_listener(picture->layerSurface, &kLayerListener, picture);
        zwlr_layer_surface_v1_set_anchor(picture->layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // With -1 the surface reaches the output's edges instead of making room for panels.
        zwlr_layer_surface_v1_set_exclusive_zone(picture->layerSurface, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            picture->layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        picture->xdgSurface = xdg_wm_base_get_xdg_surface(globals.wmBase, picture->surface);
        xdg_surface_add_listener(picture->xdgSurface, &kXdgSurfaceListener, picture);
        picture->toplevel = xdg_surface_get_toplevel(picture->xdgSurface);
        xdg_toplevel_add_listener(picture->toplevel, &kToplevelListener, picture);
        xdg_toplevel_set_title(picture->toplevel, "Quorl");
        xdg_toplevel_set_app_id(picture->toplevel, "quorl");
        xdg_toplevel_set_fullscreen(picture->toplevel, picture->output);
    }
    // Commits with no buffer attached, as both shells require before the first configure is
    // acknowledged.
    wl_surface_commit(picture->surface);  // the first configure follows
}

// Role objects go before their wl_surface, and the toplevel before its xdg_surface, as the
// protocols demand. The null checks serve either role and a second call, as when ClosePicture
// follows HidePicture.
void ReleaseRole(Picture* picture) {
    if (picture->layerSurface != nullptr) zwlr_layer_surface_v1_destroy(picture->layerSurface);
    if (picture->toplevel != nullptr) xdg_toplevel_destroy(picture->toplevel);
    if (picture->xdgSurface != nullptr) xdg_surface_destroy(picture->xdgSurface);
    if (picture->fractionalScale != nullptr) wp_fractional_scale_v1_destroy(picture->fractionalScale);
    if (picture->viewport != nullptr) wp_viewport_destroy(picture->viewport);
    if (picture->surface != nullptr) wl_surface_destroy(picture->surface);
    picture->surface = nullptr;
    picture->viewport = nullptr;
    picture->fractionalScale = nullptr;
    picture->layerSurface = nullptr;
    picture->xdgSurface = nullptr;
    picture->toplevel = nullptr;
    // A zero size keeps SizePicture from drawing until a new surface is configured.
    picture->logicalWidth = picture->logicalHeight = 0;
}
