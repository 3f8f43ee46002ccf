// The outputs: each announced wl_output gets a picture slot of its own, is
// listened to for what sizes its picture, and is covered once the client
// knows the shells (at once for an output added while it runs). One
// withdrawn lets its picture go; the others run on.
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
void OnScale(void* data, wl_output*, int32_t factor) { static_cast<Picture*>(data)->facts.scale = std::max(factor, 1); }
// The end of a change of the output (and, from xdg_output 3 on, of its
// logical size).
void OnDone(void* data, wl_output*) { SizePicture(static_cast<Picture*>(data)); }

const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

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

void AddOutput(Client* client, uint32_t name) {
    const bool* free = std::find(client->taken, client->taken + kMaxPictures, false);
    if (free == client->taken + kMaxPictures) {
        std::fprintf(stderr, "quorl-wayland: more than %d outputs; output %u left uncovered\n", kMaxPictures, name);
        return;
    }
    const int slot = int(free - client->taken);
    Picture* picture = new (&client->slots[slot].picture) Picture{};
    picture->client = client;
    picture->slot = slot;
    picture->pattern = &ProcessPatterns[slot];
    if (!OpenPicture(picture)) return;
    client->taken[slot] = true;
    picture->outputName = name;
    if (name != 0) {
        picture->output = static_cast<wl_output*>(wl_registry_bind(client->registry, name, &wl_output_interface, 2));
        wl_output_add_listener(picture->output, &kOutputListener, picture);
    }
    if (client->started) {
        DescribeOutput(picture);
        MakeRole(picture);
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
