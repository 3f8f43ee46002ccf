// Prints the resources the X server holds for the client of a process, one
// type a line ("GC 1"), found through the X-Resource extension by the
// client's process id. Usage: x_client_resources PID (display from
// $DISPLAY). Exit status 1 when no client of that process is connected.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_client_resources PID\n");
        return 2;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_client_resources: cannot open display\n");
        return 2;
    }
    XResClientIdSpec everyClient = {None, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &everyClient, &count, &ids) != Success) {
        std::fprintf(stderr, "x_client_resources: the server answers no client ids\n");
        return 2;
    }
    int found = 1;
    for (long i = 0; i < count && found != 0; ++i) {
        if (XResGetClientPid(&ids[i]) != pid) continue;
        int types = 0;
        XResType* resources = nullptr;
        // Any XID of the client's range names it; its base is one.
        if (!XResQueryClientResources(display, ids[i].spec.client, &types, &resources)) break;
        for (int t = 0; t < types; ++t) {
            char* name = XGetAtomName(display, resources[t].resource_type);
            std::printf("%s %u\n", name, resources[t].count);
            XFree(name);
        }
        XFree(resources);
        found = 0;
    }
    XResClientIdsDestroy(count, ids);
    XCloseDisplay(display);
    return found;
}
