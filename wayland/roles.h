// A picture's surface and its role: a layer surface over its output where
// the compositor has a layer shell, else a fullscreen xdg_toplevel on it.
// The compositor's configure gives the surface its size (SizePicture).
#pragma once

struct Picture;

// The client has checked that the compositor offers a shell.
void MakeRole(Picture* picture);
// Lets the surface and its role go; MakeRole may make them again.
void ReleaseRole(Picture* picture);
