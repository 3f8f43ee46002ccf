// The outputs as the compositor announces and withdraws them: a picture
// slot for each, its wl_output and xdg_output listened to for its mode,
// transform, scale and logical size.
#pragma once

#include <cstdint>

struct Client;
struct Picture;

// An output announced (`version`, the wl_output version offered): bound
// into a free picture, or named on stderr when every picture is taken. Once
// the client has started, covered at once. Name 0: a picture for the one
// fullscreen window where the compositor puts it.
void AddOutput(Client* client, uint32_t name, uint32_t version);
// Lets the picture's wl_output and xdg_output go.
void ReleaseOutput(Picture* picture);
// Asks for the output's logical size (the xdg_output manager is known once
// the registry's first round trip is done).
void DescribeOutput(Picture* picture);
// A global withdrawn: when it is an output, its picture is let go and the
// others run on.
void RemoveOutput(Client* client, uint32_t name);
