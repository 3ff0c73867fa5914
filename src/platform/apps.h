// Application services: running applications, their activation and icons, file icons, this
// process itself.
#pragma once

#include "platform/capture.h"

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

// The icon of the application that runs the process, drawn for a square of about `size`
// pixels (the back end picks or renders the closest it has); nothing when the process runs no
// application or the application has no icon.
std::optional<Image> applicationIcon(int32_t pid, int64_t size);

// Whether a file or folder exists at the path, taken exactly as given.
bool fileExists(const std::string& path);

// The icon the desktop shows for the path, drawn for a square of about `size` pixels; nothing
// when no icon could be drawn.
std::optional<Image> iconForFile(const std::string& path, int64_t size);

// PNG file bytes of the image, alpha kept; nothing when encoding fails.
std::optional<std::string> pngData(const Image& image);

}  // namespace platform
