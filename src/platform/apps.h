// Application services: running applications, their activation, this process itself. Icons are
// in platform/icons.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Makes this process one that can never own a window or be activated.
void setActivationPolicyProhibited();

// This process's id.
int32_t processIdentifier();

// Whether a running application owns the process.
bool isRunningApplication(int32_t pid);

// Brings the application of the process forward (no options); the outcome is not reported.
void activateApplication(int32_t pid);

}  // namespace platform
