// The registry: the globals bound as they are announced, outputs and seats
// followed as they come and go, and the start: once the first round trip has told which
// shells there are, a layer surface on each output, or else a fullscreen
// window on each (or, with no output announced, one where the compositor
// puts it).
#include "wayland/client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland/layer_shell.h"
#include "wayland/outputs.h"
#include "wayland/roles.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The pong must carry the ping's own serial; a client that does not answer may be treated as hung.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = {OnPing};

// Runs for each global during the first round trip of StartClient, and again whenever one is
// announced later. An interface that no branch wants is left unbound, and its pointer in Globals
// stays null.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* client = static_cast<Client*>(data);
    Globals& globals = client->globals;
    const auto is = [interface](const wl_interface& wanted) { return std::strcmp(interface, wanted.name) == 0; };
    const auto bind = [&](const wl_interface& wanted, uint32_t highest) {
        // Binding above the announced version is a protocol error, and binding above `highest`
        // could bring events this client has no handler for. With highest 4, an announced 6 binds
        // 4 and an announced 3 binds 3.
        return wl_registry_bind(registry, name, &wanted, std::min(version, highest));
    };
    // An older compositor global matches no later branch either, so the pointer stays null and
    // StartClient ends with its message.
    if (is(wl_compositor_interface) && version >= 4) {  // 4: damage in buffer pixels
        globals.compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        globals.shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (is(wl_seat_interface)) {
        AddSeat(client, name, version);
    } else if (is(wl_output_interface)) {
        AddOutput(client, name, version);
    } else if (is(zxdg_output_manager_v1_interface)) {
        globals.xdgOutputs = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, 3));
    } else if (is(wp_viewporter_interface)) {
        globals.viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        globals.fractionalScales =
            static_cast<wp_fractional_scale_manager_v1*>(bind(wp_fractional_scale_manager_v1_interface, 1));
    } else if (is(zwlr_layer_shell_v1_interface)) {
        globals.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, 4));
    } else if (is(xdg_wm_base_interface)) {
        globals.wmBase = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(globals.wmBase, &kWmBaseListener, client);
    } else if (client->options->idleSeconds == 0) {
        return;  // the rest serve --idle alone
    } else if (is(ext_idle_notifier_v1_interface)) {
        globals.idleNotifier = static_cast<ext_idle_notifier_v1*>(bind(ext_idle_notifier_v1_interface, 1));
    } else if (is(org_kde_kwin_idle_interface)) {
        globals.kdeIdle = static_cast<org_kde_kwin_idle*>(bind(org_kde_kwin_idle_interface, 1));
    } else if (is(zwlr_input_inhibit_manager_v1_interface)) {
        // Only the name is kept, without binding.
        globals.inputInhibitorName = name;
    }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* client = static_cast<Client*>(data);
    // The event gives a name but not its interface, so both the outputs and the seats are asked
    // about it.
    RemoveOutput(client, name);
    RemoveSeat(client, name);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

// `slot` must lie in 0..kMaxPictures-1. The taken flag is what tells whether the union holds a
// constructed Picture, so go through here rather than reading slots directly.
Picture* PictureIn(Client* client, int slot) {
    return client->taken[slot] ? &client->slots[slot].picture : nullptr;
}

void EndClient(Client* client, int status) {
    // A negative status means still running. Once input has ended the client with 0, a later
    // failure cannot turn that into 1.
    if (client->status < 0) client->status = status;
}

void FailClient(Client* client, const char* line) {
    // Silent once the client has ended, so a failure that follows from the first one prints no
    // second line.
    if (client->status >= 0) return;
    std::fprintf(stderr, "quorl-wayland: %s\n", line);
    EndClient(client, kExitFailed);
}

void StartClient(Client* client) {
    client->registry = wl_display_get_registry(client->display);
    wl_registry_add_listener(client->registry, &kRegistryListener, client);
    // The globals, the outputs among them; then each output's first
    // description (its mode, scale and logical size).
    if (wl_display_roundtrip(client->display) < 0) return;
    const Globals& globals = client->globals;
    if (globals.compositor == nullptr || globals.shm == nullptr) {
        FailClient(client, "the compositor offers no wl_compositor (version 4) or wl_shm");
        return;
    }
    if (globals.layerShell == nullptr) {
        if (globals.wmBase == nullptr) {
            FailClient(client, "the compositor offers neither a layer shell nor xdg-shell");
            return;
        }
        std::fputs("quorl-wayland: no layer shell (zwlr_layer_shell_v1): showing a fullscreen window on each "
                   "output instead\n",
                   stderr);
        // Needed only without a layer shell: name 0 and version 0 stand in for an output, so that
        // there is still one picture to give a window. With a layer shell, no output simply means
        // no picture yet.
        if (std::none_of(client->taken, client->taken + kMaxPictures, [](bool taken) { return taken; })) {
            AddOutput(client, 0, 0);
        }
    }
    // Waits until the first round trip is over because globals come in any order: an output may be
    // announced before the xdg-output manager is bound.
    for (int i = 0; i < kMaxPictures; ++i) {
        if (Picture* picture = PictureIn(client, i)) DescribeOutput(picture);
    }
    // The status is checked first because describing an output may already have ended the client.
    // The round trip then brings in the descriptions just asked for, before a surface is made.
    if (client->status >= 0 || wl_display_roundtrip(client->display) < 0) return;
    // Set before the pictures or idle sources start, and only when both round trips succeeded.
    client->started = true;
    // With --idle nothing is shown here; the pictures wait for the idle sources.
    if (client->options->idleSeconds > 0) {
        StartIdleSources(client);
    } else {
        ShowPictures(client);
    }
}

void ShowPictures(Client* client) {
    client->shown = true;
    for (int i = 0; i < kMaxPictures; ++i) {
        if (Picture* picture = PictureIn(client, i)) MakeRole(picture);
    }
}

void HidePictures(Client* client) {
    // The slots stay taken, so a later ShowPictures finds the same pictures and gives them roles
    // again.
    client->shown = false;
    for (int i = 0; i < kMaxPictures; ++i) {
        if (Picture* picture = PictureIn(client, i)) HidePicture(picture);
    }
}

void NoteInput(Client* client) {
    if (client->options->idleSeconds > 0) {
        NoteIdleEvent(client, IdleEvent::kActive);
    } else {
        EndClient(client, kExitOk);
    }
}

// Takes things down in reverse of their making: pictures, idle sources and seats go before the
// globals they were made from. Destroying xdg_wm_base while one of its surfaces lives, for
// example, is a protocol error.
void ReleaseClient(Client* client) {
    for (int i = 0; i < kMaxPictures; ++i) {
        if (Picture* picture = PictureIn(client, i)) ClosePicture(picture);
    }
    ReleaseIdleSources(client);
    ReleaseSeats(client);
    Globals& globals = client->globals;
    // Each global is tested because the compositor may not have announced it, and the generated
    // destroy calls do not accept null.
    if (globals.idleNotifier != nullptr) ext_idle_notifier_v1_destroy(globals.idleNotifier);
    if (globals.kdeIdle != nullptr) org_kde_kwin_idle_destroy(globals.kdeIdle);
    if (globals.fractionalScales != nullptr) wp_fractional_scale_manager_v1_destroy(globals.fractionalScales);
    if (globals.viewporter != nullptr) wp_viewporter_destroy(globals.viewporter);
    if (globals.xdgOutputs != nullptr) zxdg_output_manager_v1_destroy(globals.xdgOutputs);
    if (globals.layerShell != nullptr) zwlr_layer_shell_v1_destroy(globals.layerShell);
    if (globals.wmBase != nullptr) xdg_wm_base_destroy(globals.wmBase);
    if (globals.shm != nullptr) wl_shm_destroy(globals.shm);
    if (globals.compositor != nullptr) wl_compositor_destroy(globals.compositor);
    // Leaves no pointer to a destroyed proxy behind.
    globals = Globals{};
    if (client->registry != nullptr) wl_registry_destroy(client->registry);
    client->registry = nullptr;
    // Requests are only buffered until a flush, so this sends the destroys above. The display
    // stays connected; closing it is left to the caller.
    wl_display_flush(client->display);
}
