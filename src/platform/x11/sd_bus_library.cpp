/*
 * Looks up the sd-bus functions at run time and fills one table of pointers, handed out only if
 * every lookup succeeds.
 */
#include "platform/x11/sd_bus_library.h"

#include <dlfcn.h>

#include <optional>

namespace x11 {

static std::optional<SdBusLibrary> load()
{
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    SdBusLibrary library;
    bool complete = true;
// One name serves as both field and dlsym string: sd_bus_new fills library.sd_bus_new, and a null
// result clears complete for good.
#define DESKHAND_SD_BUS_FUNCTION_LOOKUP(name)                                     \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
    complete = complete && library.name;
    DESKHAND_SD_BUS_FUNCTIONS(DESKHAND_SD_BUS_FUNCTION_LOOKUP)
#undef DESKHAND_SD_BUS_FUNCTION_LOOKUP
    if (!complete) return std::nullopt;
    return library;
}

const SdBusLibrary* sdBusLibrary()
{
    // Stays loaded for the life of the agent once it is.
    static const std::optional<SdBusLibrary> library = load();
    return library ? &*library : nullptr;
}

}  // namespace x11
