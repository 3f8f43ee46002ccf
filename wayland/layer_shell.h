// The layer shell's generated header, which is C: one of its parameters is
// named `namespace`, a keyword in C++.
#pragma once

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
