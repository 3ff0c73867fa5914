// GLib's D-Bus client (GIO), which the accessibility code speaks through. Loaded on the first
// request for elements, not linked, for the reason the icon libraries are not: linked, GLib and
// its dependencies would load into every agent at start-up, though most sessions never ask.
#pragma once

#include <gio/gio.h>

// Every function of GLib and GIO that the accessibility code calls.
#define DESKHAND_DBUS_FUNCTIONS(X)                                                                                   \
    X(g_bus_get_sync) X(g_dbus_connection_new_for_address_sync) X(g_dbus_connection_call)                           \
    X(g_dbus_connection_call_finish) X(g_dbus_connection_call_sync) X(g_dbus_connection_signal_subscribe)           \
    X(g_dbus_connection_signal_unsubscribe) X(g_dbus_connection_is_closed) X(g_dbus_error_quark)                    \
    X(g_io_error_quark) X(g_error_free) X(g_object_unref) X(g_main_context_new) X(g_main_context_unref)             \
    X(g_main_context_iteration) X(g_main_context_push_thread_default) X(g_main_context_pop_thread_default)          \
    X(g_timeout_source_new) X(g_source_set_callback) X(g_source_attach) X(g_source_destroy) X(g_source_unref)       \
    X(g_cancellable_new) X(g_cancellable_cancel) X(g_variant_new) X(g_variant_get) X(g_variant_unref)               \
    X(g_variant_get_type_string) X(g_variant_n_children) X(g_variant_get_child_value) X(g_variant_get_string)       \
    X(g_variant_get_uint32) X(g_variant_get_int32) X(g_variant_get_double) X(g_variant_get_variant)                 \
    X(g_variant_new_double) X(g_variant_new_string) X(g_variant_is_container) X(g_variant_get_boolean)          \
    X(g_dbus_connection_add_filter) X(g_dbus_message_get_message_type) X(g_dbus_message_get_sender)                \
    X(g_dbus_message_get_interface) X(g_dbus_message_get_member) X(g_dbus_message_get_path)                       \
    X(g_dbus_message_get_body) X(g_variant_ref_sink)

namespace x11 {

struct DbusLibrary {
#define DESKHAND_DBUS_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    DESKHAND_DBUS_FUNCTIONS(DESKHAND_DBUS_FUNCTION_POINTER)
#undef DESKHAND_DBUS_FUNCTION_POINTER
};

// The library, loaded (with GLib's log silenced, since the agent writes nothing but replies) on
// the first call; null when it cannot be loaded, then and on every later call.
const DbusLibrary* dbusLibrary();

// Sends GLib's log and printing to nowhere, once per process whoever asks first: GLib aborts
// when its log writer is set twice. `find` looks a GLib function up by name.
void silenceGlib(void* (*find)(const char* name, void* context), void* context);

}  // namespace x11
