// Application services: running applications and this process itself. Icons are in
// platform/icons.h; bringing an application's window forward is in platform/windows.h.
#pragma once

#include <cstdint>

namespace platform {

// This process's id.
int32_t processIdentifier();

// Whether a running application owns the process.
bool isRunningApplication(int32_t pid);

}  // namespace platform
