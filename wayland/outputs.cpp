// The outputs: each announced wl_output gets a picture slot of its own, is
// listened to for what sizes its picture, and is covered once the client
// knows the shells (at once for an output added while it runs; with
// --idle, while the pictures show). One withdrawn lets its picture go; the
// others run on.
#include "wayland/outputs.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "wayland/client.h"
#include "wayland/roles.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

void OnGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                int32_t transform) {
    static_cast<Picture*>(data)->facts.transform = transform;
}
void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* picture = static_cast<Picture*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    picture->facts.modeWidth = width;
    picture->facts.modeHeight = height;
}
void OnScale(void* data, wl_output*, int32_t factor) { static_cast<Picture*>(data)->facts.scale = factor; }
// The end of a change of the output (and, from xdg_output 3 on, of its
// logical size).
void OnDone(void* data, wl_output*) { SizePicture(static_cast<Picture*>(data)); }

void OnName(void*, wl_output*, const char*) {}
void OnDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, OnName, OnDescription};

// An output beyond the pictures is bound only to learn its name (sent
// before the first done, from version 4 on), named on stderr and let go.
void LetGoOfOutput(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
    } else {
        wl_output_destroy(output);
    }
}
void NameUncovered(const char* name) {
    std::fprintf(stderr, "quorl-wayland: more than %d outputs: %s left uncovered\n", kMaxPictures, name);
}
void OnUncoveredName(void*, wl_output* output, const char* name) {
    NameUncovered(name);
    LetGoOfOutput(output);
}
void OnUncoveredDone(void*, wl_output* output) {  // no name came
    NameUncovered("one more");
    LetGoOfOutput(output);
}
void OnUncoveredGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                         int32_t) {}
void OnUncoveredMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnUncoveredScale(void*, wl_output*, int32_t) {}

const wl_output_listener kUncoveredListener = {OnUncoveredGeometry, OnUncoveredMode, OnUncoveredDone,
                                               OnUncoveredScale,    OnUncoveredName, OnDescription};

// Bound at the highest version both know, up to the one that names it.
wl_output* BindOutput(Client* client, uint32_t name, uint32_t version) {
    return static_cast<wl_output*>(wl_registry_bind(client->registry, name, &wl_output_interface,
                                                    std::min<uint32_t>(version, WL_OUTPUT_NAME_SINCE_VERSION)));
}

void OnLogicalPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void OnLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* picture = static_cast<Picture*>(data);
    picture->facts.logicalWidth = width;
    picture->facts.logicalHeight = height;
}
void OnXdgOutputDone(void* data, zxdg_output_v1*) { SizePicture(static_cast<Picture*>(data)); }
void OnXdgOutputName(void*, zxdg_output_v1*, const char*) {}
void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgOutputDone,
                                                    OnXdgOutputName, OnXdgOutputDescription};

}  // namespace

void AddOutput(Client* client, uint32_t name, uint32_t version) {
    const bool* free = std::find(client->taken, client->taken + kMaxPictures, false);
    if (free == client->taken + kMaxPictures) {
        if (version < WL_OUTPUT_NAME_SINCE_VERSION) return NameUncovered("one more");
        wl_output_add_listener(BindOutput(client, name, version), &kUncoveredListener, client);
        return;
    }
    const int slot = int(free - client->taken);
    Picture* picture = new (&client->slots[slot].picture) Picture{};
    picture->client = client;
    picture->slot = slot;
    if (!OpenPicture(picture)) return;
    client->taken[slot] = true;
    picture->outputName = name;
    if (name != 0) {
        picture->output = BindOutput(client, name, version);
        wl_output_add_listener(picture->output, &kOutputListener, picture);
    }
    if (client->started) {
        DescribeOutput(picture);
        if (client->shown) MakeRole(picture);
    }
}

void DescribeOutput(Picture* picture) {
    zxdg_output_manager_v1* manager = picture->client->globals.xdgOutputs;
    if (picture->output == nullptr || manager == nullptr) return;
    picture->xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, picture->output);
    zxdg_output_v1_add_listener(picture->xdgOutput, &kXdgOutputListener, picture);
}

void RemoveOutput(Client* client, uint32_t name) {
    for (int i = 0; i < kMaxPictures; ++i) {
        Picture* picture = PictureIn(client, i);
        if (picture != nullptr && picture->outputName == name && name != 0) ClosePicture(picture);
    }
}

void ReleaseOutput(Picture* picture) {
    if (picture->xdgOutput != nullptr) zxdg_output_v1_destroy(picture->xdgOutput);
    if (picture->output != nullptr) LetGoOfOutput(picture->output);
    picture->xdgOutput = nullptr;
    picture->output = nullptr;
}
