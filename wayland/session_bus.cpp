// The session bus's source of quorl-wayland --idle (session_bus.h): GNOME's
// idle watches, the desktops' locks and KDE's inhibitors, told to the idle
// state as they come; sd-bus's descriptor, events and timeout in the
// loop's poll.
#include "wayland/session_bus.h"

#include <systemd/sd-bus.h>

#include <cstdio>

#include "wayland/client.h"

namespace {

constexpr uint64_t kCallMicros = 5000000;  // a service that does not answer by then is taken as absent
// PowerDevil's inhibition type of what KWin's org.freedesktop.ScreenSaver
// hands on (and what stops the screen's dimming and blanking).
constexpr uint32_t kChangeScreenSettings = 4;

const char kIdleMonitorName[] = "org.gnome.Mutter.IdleMonitor";
const char kIdleMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";

// What each service is, in SessionBus::services' order.
struct ServiceSpec {
    const char* names[kBusServiceNames];  // null past the last
    const char* path;
    const char* interface;
    const char* question;  // a method answering b; null: the service is only followed
    bool typed;            // the question takes kChangeScreenSettings
    const char* signal;    // what tells a change
    bool signalTells;      // its first argument is the new answer; else the question is asked anew
    IdleEvent on, off;
};

enum : uint8_t { kGnomeLock, kKdeLock, kKdeInhibitors, kGnomeShell };

const ServiceSpec kServices[kBusServices] = {
    {{"org.gnome.ScreenSaver", "org.gnome.Shell.ScreenShield"}, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
     "GetActive", false, "ActiveChanged", true, IdleEvent::kLocked, IdleEvent::kUnlocked},
    {{"org.freedesktop.ScreenSaver", nullptr}, "/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive", false,
     "ActiveChanged", true, IdleEvent::kLocked, IdleEvent::kUnlocked},
    {{"org.kde.Solid.PowerManagement.PolicyAgent", nullptr}, "/org/kde/Solid/PowerManagement/PolicyAgent",
     "org.kde.Solid.PowerManagement.PolicyAgent", "HasInhibition", true, "InhibitionsChanged", false,
     IdleEvent::kInhibited, IdleEvent::kUninhibited},
    {{"org.gnome.Shell", nullptr}, "/org/gnome/Shell", "org.gnome.Shell", nullptr, false, nullptr, false,
     IdleEvent::kIdle, IdleEvent::kIdle},
};

SessionBus& BusOf(Client* client) { return client->sessionBus; }

// A method call that starts no service: the desktop that is not there
// stays so.
sd_bus_message* NewCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                        const char* member) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, destination, path, interface, member) < 0) return nullptr;
    sd_bus_message_set_auto_start(call, 0);
    return call;
}

sd_bus_message* NewQuestion(const BusName& name) {
    const ServiceSpec& spec = kServices[name.service];
    sd_bus_message* call =
        NewCall(BusOf(name.client).bus, spec.names[name.index], spec.path, spec.interface, spec.question);
    if (call != nullptr && spec.typed && sd_bus_message_append(call, "u", kChangeScreenSettings) < 0) {
        sd_bus_message_unref(call);
        return nullptr;
    }
    return call;
}

// Tells the idle state what the service's names say together, when that
// changed: locked (or inhibited) while any name that has an owner says so.
void Tell(Client* client, uint8_t service) {
    BusService& state = BusOf(client).services[service];
    bool on = false;
    for (const BusName& name : state.names) on = on || (name.owned && name.answer);
    if (on == state.on) return;
    state.on = on;
    NoteIdleEvent(client, on ? kServices[service].on : kServices[service].off);
}

// The answer of a question (an error: no).
void TakeAnswer(BusName* name, sd_bus_message* reply) {
    int answer = 0;
    name->answer = !sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "b", &answer) > 0 &&
                   answer != 0;
    Tell(name->client, name->service);
}

int OnAnswer(sd_bus_message* reply, void* data, sd_bus_error*) {
    TakeAnswer(static_cast<BusName*>(data), reply);
    return 0;
}

// Asks the question on the loop: the answer comes to OnAnswer.
void Ask(BusName* name) {
    sd_bus_message* call = NewQuestion(*name);
    if (call == nullptr) return;
    sd_bus_call_async(BusOf(name->client).bus, nullptr, call, OnAnswer, name, kCallMicros);
    sd_bus_message_unref(call);
}

// At the start: whether the name has an owner, and its answer, waited for.
void AskNow(BusName* name) {
    sd_bus* bus = BusOf(name->client).bus;
    const char* owner = nullptr;
    sd_bus_message* reply = nullptr;
    name->owned = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetNameOwner", nullptr, &reply, "s",
                                     kServices[name->service].names[name->index]) >= 0 &&
                  sd_bus_message_read(reply, "s", &owner) > 0;
    reply = sd_bus_message_unref(reply);
    if (!name->owned || kServices[name->service].question == nullptr) return;
    sd_bus_message* call = NewQuestion(*name);
    if (call == nullptr) return;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call(bus, call, kCallMicros, &error, &reply) >= 0) TakeAnswer(name, reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
}

// A name's owner came or went: one that goes takes its answer with it,
// one that comes is asked.
int OnOwnerChanged(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* name = static_cast<BusName*>(data);
    const char *bus_name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(signal, "sss", &bus_name, &before, &after) < 0) return 0;
    name->owned = after[0] != '\0';
    name->answer = false;
    if (name->owned && kServices[name->service].question != nullptr) Ask(name);
    Tell(name->client, name->service);
    return 0;
}

// The service's change: its new answer, or the question asked anew.
int OnChanged(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* state = static_cast<BusService*>(data);
    const uint8_t service = state->names[0].service;
    int answer = 0;
    if (kServices[service].signalTells && sd_bus_message_read(signal, "b", &answer) < 0) return 0;
    for (BusName& name : state->names) {
        if (!name.owned) continue;
        if (kServices[service].signalTells) {
            name.answer = answer != 0;
        } else {
            Ask(&name);
        }
    }
    Tell(state->names[0].client, service);
    return 0;
}

int OnActiveWatchAdded(sd_bus_message* reply, void* data, sd_bus_error*) {
    SessionBus& bus = BusOf(static_cast<Client*>(data));
    bus.activeAsked = false;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &bus.activeWatch) < 0) {
        bus.activeWatch = 0;
    }
    return 0;
}

// GNOME's idle monitor: the idle watch fires after each idle of the time
// asked; the user-active watch, added then, at the next input, once (one
// at a time: an input that reached the saver's window first may leave it
// waiting for the next).
int OnWatchFired(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* client = static_cast<Client*>(data);
    SessionBus& bus = BusOf(client);
    uint32_t id = 0;
    if (sd_bus_message_read(signal, "u", &id) < 0 || id == 0) return 0;
    if (id == bus.activeWatch) {
        bus.activeWatch = 0;
        NoteIdleEvent(client, IdleEvent::kActive);
    } else if (id == bus.idleWatch) {
        if (!bus.activeAsked && bus.activeWatch == 0) {
            sd_bus_message* call =
                NewCall(bus.bus, kIdleMonitorName, kIdleMonitorPath, kIdleMonitorName, "AddUserActiveWatch");
            bus.activeAsked = call != nullptr &&
                              sd_bus_call_async(bus.bus, nullptr, call, OnActiveWatchAdded, client, kCallMicros) >= 0;
            sd_bus_message_unref(call);
        }
        NoteIdleEvent(client, IdleEvent::kIdle);
    }
    return 0;
}

// The idle watch; false when there is no idle monitor to add it to.
bool WatchGnomeIdle(Client* client) {
    SessionBus& bus = BusOf(client);
    if (sd_bus_match_signal(bus.bus, nullptr, nullptr, kIdleMonitorPath, kIdleMonitorName, "WatchFired", OnWatchFired,
                            client) < 0) {
        return false;
    }
    sd_bus_message* call = NewCall(bus.bus, kIdleMonitorName, kIdleMonitorPath, kIdleMonitorName, "AddIdleWatch");
    if (call == nullptr || sd_bus_message_append(call, "t", uint64_t(client->options->idleSeconds) * 1000) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    sd_bus_message* reply = nullptr;
    const bool added = sd_bus_call(bus.bus, call, kCallMicros, nullptr, &reply) >= 0 &&
                       sd_bus_message_read(reply, "u", &bus.idleWatch) > 0 && bus.idleWatch != 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return added;
}

// Follows one service: its names' owners, its change, and what it says now.
void Follow(Client* client, uint8_t service) {
    SessionBus& bus = BusOf(client);
    const ServiceSpec& spec = kServices[service];
    BusService& state = bus.services[service];
    if (spec.signal != nullptr) {
        sd_bus_match_signal(bus.bus, nullptr, nullptr, spec.path, spec.interface, spec.signal, OnChanged, &state);
    }
    for (uint8_t i = 0; i < kBusServiceNames && spec.names[i] != nullptr; ++i) {
        BusName& name = state.names[i];
        name = {client, service, i, false, false};
        char match[256];
        std::snprintf(match, sizeof match,
                      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='%s'",
                      spec.names[i]);
        sd_bus_add_match(bus.bus, nullptr, match, OnOwnerChanged, &name);
        AskNow(&name);
    }
    Tell(client, service);
}

bool AnyOwned(const SessionBus& bus) {
    for (const BusService& service : bus.services) {
        for (const BusName& name : service.names) {
            if (name.owned) return true;
        }
    }
    return false;
}

IdleWait WaitForBus(void* data) {
    sd_bus* bus = BusOf(static_cast<Client*>(data)).bus;
    const int events = sd_bus_get_events(bus);
    uint64_t micros = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &micros) < 0) micros = UINT64_MAX;
    return {events < 0 ? -1 : sd_bus_get_fd(bus), short(events < 0 ? 0 : events),
            micros == UINT64_MAX ? kIdleNoTime : int64_t(micros) * 1000};
}

void WakeBus(void* data, short) {
    auto* client = static_cast<Client*>(data);
    int processed;
    while ((processed = sd_bus_process(BusOf(client).bus, nullptr)) > 0 && client->status < 0) {
    }
    if (processed < 0) FailClient(client, "lost the connection to the session bus");
}

// Before a showing: GNOME Shell's overview left, so that the saver's
// windows show whole, not as its thumbnails.
void LeaveOverview(void* data) {
    auto* client = static_cast<Client*>(data);
    const SessionBus& bus = BusOf(client);
    const IdleState& state = ProcessIdleState;
    if (!bus.services[kGnomeShell].names[0].owned || state.shown || state.locked || state.inhibited) return;
    sd_bus_message* call = NewCall(bus.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                                   "Set");
    if (call == nullptr) return;
    if (sd_bus_message_append(call, "ssv", "org.gnome.Shell", "OverviewActive", "b", 0) >= 0) {
        sd_bus_call_async(bus.bus, nullptr, call, nullptr, nullptr, kCallMicros);
    }
    sd_bus_message_unref(call);
}

// The connection closed: mutter removes the watches of a connection that
// goes, and KWin the inhibitors.
void ReleaseBus(void* data) {
    SessionBus& bus = BusOf(static_cast<Client*>(data));
    bus.bus = sd_bus_flush_close_unref(bus.bus);
}

}  // namespace

void StartSessionBus(Client* client, bool forIdle) {
    SessionBus& bus = BusOf(client);
    bus.client = client;
    const char* missing = nullptr;
    if (sd_bus_open_user(&bus.bus) < 0) {
        bus.bus = nullptr;
        missing = "there is no session bus for org.gnome.Mutter.IdleMonitor";
    } else if (forIdle && !WatchGnomeIdle(client)) {
        missing = "nor does the session bus have org.gnome.Mutter.IdleMonitor";
    }
    if (missing != nullptr) {
        bus.bus = sd_bus_flush_close_unref(bus.bus);
        if (!forIdle) return;
        char line[192];
        std::snprintf(line, sizeof line,
                      "no idle source: the compositor offers neither ext_idle_notifier_v1 nor org_kde_kwin_idle, "
                      "%s",
                      missing);
        FailClient(client, line);
        return;
    }
    for (uint8_t service = 0; service < kBusServices; ++service) Follow(client, service);
    if (!forIdle && !AnyOwned(bus)) {  // nothing of it here: no lock, no inhibitor to follow
        bus.bus = sd_bus_flush_close_unref(bus.bus);
        return;
    }
    AddIdleSource(client, {client, WaitForBus, WakeBus, LeaveOverview, ReleaseBus});
}
