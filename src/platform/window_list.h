// The on-screen window list: every window as a map of named properties, front-most first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct WindowProperty;

// A window's properties in list order of the keys. A vector of pairs rather than a map so the
// record can nest (the bounds are themselves a map) and so duplicated keys can be fed in tests.
// Its special members are defined below, once WindowProperty is complete, so that it can be an
// alternative of WindowProperty's own variant.
struct WindowProperties : std::vector<std::pair<std::string, WindowProperty>> {
    using vector::vector;
    WindowProperties() noexcept;
    WindowProperties(const WindowProperties&);
    WindowProperties(WindowProperties&&) noexcept;
    WindowProperties& operator=(const WindowProperties&);
    WindowProperties& operator=(WindowProperties&&) noexcept;
    ~WindowProperties();
};

// One property value as the window server reports it: nothing, a Boolean, a number, text or a
// nested map (the bounds, with the keys "X", "Y", "Width" and "Height").
struct WindowProperty {
    std::variant<std::monostate, bool, double, std::string, WindowProperties> value;
};

inline WindowProperties::WindowProperties() noexcept = default;
inline WindowProperties::WindowProperties(const WindowProperties&) = default;
inline WindowProperties::WindowProperties(WindowProperties&&) noexcept = default;
inline WindowProperties& WindowProperties::operator=(const WindowProperties&) = default;
inline WindowProperties& WindowProperties::operator=(WindowProperties&&) noexcept = default;
inline WindowProperties::~WindowProperties() = default;

// Property keys, spelled as the window server spells them.
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kCGWindowName = "kCGWindowName";

// The on-screen windows without desktop elements, front-most first; nothing when the window
// server gives no list.
std::optional<std::vector<WindowProperties>> copyWindowInfo();

// The minimised windows, with the same keys as copyWindowInfo; nothing when the window server
// gives no list.
std::optional<std::vector<WindowProperties>> copyMinimizedWindowInfo();

// The number of the window that has the keyboard focus; nothing when none has it.
std::optional<uint32_t> focusedWindowNumber();

}  // namespace platform
