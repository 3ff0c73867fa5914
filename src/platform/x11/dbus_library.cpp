#include "platform/x11/dbus_library.h"

#include <dlfcn.h>

#include <array>
#include <mutex>
#include <optional>

namespace x11 {

static GLogWriterOutput discardLog(GLogLevelFlags, const GLogField*, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

static void discardMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

static void discardPrint(const gchar*) {}

void silenceGlib(void* (*find)(const char* name, void* context), void* context)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        const auto writer = reinterpret_cast<decltype(&g_log_set_writer_func)>(find("g_log_set_writer_func", context));
        const auto handler = reinterpret_cast<decltype(&g_log_set_default_handler)>(find("g_log_set_default_handler", context));
        const auto print = reinterpret_cast<decltype(&g_set_print_handler)>(find("g_set_print_handler", context));
        const auto printerr = reinterpret_cast<decltype(&g_set_printerr_handler)>(find("g_set_printerr_handler", context));
        if (writer) writer(discardLog, nullptr, nullptr);
        if (handler) handler(discardMessage, nullptr);
        if (print) print(discardPrint);
        if (printerr) printerr(discardPrint);
    });
}

static void* lookUp(const char* name, void* context)
{
    for (void* handle : *static_cast<std::array<void*, 3>*>(context))
        if (void* symbol = dlsym(handle, name)) return symbol;
    return nullptr;
}

static std::optional<DbusLibrary> load()
{
    // GIO brings GLib and GObject along; each function is looked up in all of them.
    std::array<void*, 3> handles{};
    const char* names[] = {"libgio-2.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0"};
    for (int i = 0; i < 3; ++i)
        if (!(handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL))) return std::nullopt;
    const auto find = [&](const char* name) { return lookUp(name, &handles); };
    DbusLibrary library;
    bool complete = true;
#define DESKHAND_DBUS_FUNCTION_LOOKUP(name)                                   \
    library.name = reinterpret_cast<decltype(library.name)>(find(#name));     \
    complete = complete && library.name;
    DESKHAND_DBUS_FUNCTIONS(DESKHAND_DBUS_FUNCTION_LOOKUP)
#undef DESKHAND_DBUS_FUNCTION_LOOKUP
    if (!complete) return std::nullopt;
    silenceGlib(lookUp, &handles);
    return library;
}

const DbusLibrary* dbusLibrary()
{
    // Stays loaded for the life of the agent once it is.
    static const std::optional<DbusLibrary> library = load();
    return library ? &*library : nullptr;
}

}  // namespace x11
