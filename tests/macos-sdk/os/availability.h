// Availability marks, as the system headers spell them: API_AVAILABLE(macos(14.0)).
#pragma once

#define __API_AVAILABLE_macos(version) __attribute__((availability(macos, introduced = version)))
#define __API_DEPRECATED_macos(from, until) \
    __attribute__((availability(macos, introduced = from, deprecated = until)))
#define API_AVAILABLE(platform) __API_AVAILABLE_##platform
#define API_DEPRECATED(message, platform) __API_DEPRECATED_##platform
