#include "platform/x11/icon_libraries.h"

#include <dlfcn.h>

#include <optional>

namespace x11 {

static GLogWriterOutput discardLog(GLogLevelFlags, const GLogField*, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

static void discardMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

static void discardPrint(const gchar*) {}

// Each function is looked up in these libraries and the ones they depend on.
static std::optional<IconLibraries> load()
{
    void* handles[4] = {};
    const char* names[] = {"librsvg-2.so.2", "libgdk_pixbuf-2.0.so.0", "libgio-2.0.so.0", "libcairo.so.2"};
    for (int i = 0; i < 4; ++i)
        if (!(handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL))) return std::nullopt;
    const auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name)) return symbol;
        return nullptr;
    };
    IconLibraries libraries;
    bool complete = true;
#define DESKHAND_ICON_FUNCTION_LOOKUP(name)                                           \
    libraries.name = reinterpret_cast<decltype(libraries.name)>(find(#name));         \
    complete = complete && libraries.name;
    DESKHAND_ICON_FUNCTIONS(DESKHAND_ICON_FUNCTION_LOOKUP)
#undef DESKHAND_ICON_FUNCTION_LOOKUP
    if (!complete) return std::nullopt;
    // GLib's log and printing go nowhere: the agent writes nothing but replies. (Set once, by the
    // one load: GLib aborts when its log writer is set twice.)
    libraries.g_log_set_writer_func(discardLog, nullptr, nullptr);
    libraries.g_log_set_default_handler(discardMessage, nullptr);
    libraries.g_set_print_handler(discardPrint);
    libraries.g_set_printerr_handler(discardPrint);
    return libraries;
}

const IconLibraries* iconLibraries()
{
    // The libraries stay loaded for the life of the agent once they are.
    static const std::optional<IconLibraries> libraries = load();
    return libraries ? &*libraries : nullptr;
}

}  // namespace x11
