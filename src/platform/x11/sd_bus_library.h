// systemd's D-Bus client (sd-bus), which the accessibility code speaks through. Loaded on the
// first request for elements, not linked, as the icon libraries are: linked, it and the
// compression and crypto libraries it depends on would load into every agent at start-up, though
// most sessions never ask. sd-bus rather than GLib's client: it reads and writes on the calling
// thread and parses a message in place, where GLib's hands every message to a thread of its own
// and builds a tree of values from it, which cost a snapshot more than the application's answers.
#pragma once

#include <systemd/sd-bus.h>

// Every function of sd-bus that the accessibility code calls.
#define DESKHAND_SD_BUS_FUNCTIONS(X)                                                                                 \
    X(sd_bus_new) X(sd_bus_set_address) X(sd_bus_set_bus_client) X(sd_bus_start) X(sd_bus_ref) X(sd_bus_unref)       \
    X(sd_bus_flush_close_unref) X(sd_bus_is_open) X(sd_bus_get_fd) X(sd_bus_process) X(sd_bus_wait)                 \
    X(sd_bus_call) X(sd_bus_call_async) X(sd_bus_add_filter) X(sd_bus_slot_unref) X(sd_bus_message_new_method_call) \
    X(sd_bus_message_unref) X(sd_bus_message_append) X(sd_bus_message_read) X(sd_bus_message_read_array)            \
    X(sd_bus_message_enter_container) X(sd_bus_message_exit_container) X(sd_bus_message_peek_type)                  \
    X(sd_bus_message_skip) X(sd_bus_message_has_signature) X(sd_bus_message_get_type)                             \
    X(sd_bus_message_get_sender) X(sd_bus_message_get_interface) X(sd_bus_message_get_member)                      \
    X(sd_bus_message_get_path) X(sd_bus_message_get_error) X(sd_bus_message_rewind) X(sd_bus_error_free)

namespace x11 {

struct SdBusLibrary {
#define DESKHAND_SD_BUS_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    DESKHAND_SD_BUS_FUNCTIONS(DESKHAND_SD_BUS_FUNCTION_POINTER)
#undef DESKHAND_SD_BUS_FUNCTION_POINTER
};

// The library, loaded on the first call; null when it cannot be loaded, then and on every later call.
const SdBusLibrary* sdBusLibrary();

}  // namespace x11
