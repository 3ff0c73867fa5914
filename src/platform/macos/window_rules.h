// The macOS platform's rules for other applications' windows, in plain C++ so that they are
// unit-tested on any platform: which entries of the window server's list are application
// windows (layer 0, not the Window Server's or the Dock's, not transparent) and how an entry
// becomes a window record; how a window is found, read, moved and brought forward through its
// Accessibility element (the write order). The Objective-C++ files only call the frameworks:
// window_list.mm hands the entries over as WindowDictionary values, accessibility.mm is the
// Accessibility layer of ax_layer.h.
#pragma once

#include "platform/macos/ax_layer.h"
#include "platform/windows.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace macos {

struct WindowValue;

// One entry of the window server's list: its values under the window server's own key strings
// ("kCGWindowLayer", "kCGWindowNumber", …), in the dictionary's order. A vector of pairs rather
// than a map so that the bounds can nest and tests can feed duplicated keys. Its special members
// are defined below, once WindowValue is complete, so that it can be an alternative of
// WindowValue's own variant.
struct WindowDictionary : std::vector<std::pair<std::string, WindowValue>> {
    using vector::vector;
    WindowDictionary() noexcept;
    WindowDictionary(const WindowDictionary&);
    WindowDictionary(WindowDictionary&&) noexcept;
    WindowDictionary& operator=(const WindowDictionary&);
    WindowDictionary& operator=(WindowDictionary&&) noexcept;
    ~WindowDictionary();
};

// One value as the window server reports it: nothing, a Boolean, a number, text or a nested
// dictionary (the bounds, with the keys "X", "Y", "Width" and "Height").
struct WindowValue {
    std::variant<std::monostate, bool, double, std::string, WindowDictionary> value;
};

inline WindowDictionary::WindowDictionary() noexcept = default;
inline WindowDictionary::WindowDictionary(const WindowDictionary&) = default;
inline WindowDictionary::WindowDictionary(WindowDictionary&&) noexcept = default;
inline WindowDictionary& WindowDictionary::operator=(const WindowDictionary&) = default;
inline WindowDictionary& WindowDictionary::operator=(WindowDictionary&&) noexcept = default;
inline WindowDictionary::~WindowDictionary() = default;

// The window server's keys, spelled as it spells them.
inline constexpr const char* windowLayerKey = "kCGWindowLayer";
inline constexpr const char* windowNumberKey = "kCGWindowNumber";
inline constexpr const char* windowOwnerPidKey = "kCGWindowOwnerPID";
inline constexpr const char* windowBoundsKey = "kCGWindowBounds";
inline constexpr const char* windowAlphaKey = "kCGWindowAlpha";
inline constexpr const char* windowOwnerNameKey = "kCGWindowOwnerName";
inline constexpr const char* windowNameKey = "kCGWindowName";

// Whether an entry belongs to the Window Server or the Dock, judged by its owner's name exactly
// as the window server reports it: their surfaces (menu bar, cursor, backstops) are no
// application's.
bool systemProcessWindow(const WindowDictionary& entry);

// The application window an entry describes: layer 0, a number of 32 bits, a process id of 32
// bits, bounds of four numbers (global top-left points, as the window server gives them), not
// nearly transparent (alpha below 0.05) and no system process's; nothing otherwise.
std::optional<platform::Window> applicationWindow(const WindowDictionary& entry);

// The application windows of a list in its order, marked focused and minimised as given.
std::vector<platform::Window> applicationWindows(const std::vector<WindowDictionary>& list,
                                                 std::optional<uint32_t> focused, bool minimised);

// The element of the process's window whose number is `id`; null when the application does not
// answer or exposes no element with that number. An element whose number cannot be read is
// passed over for a later one.
AXElementRef windowElement(int32_t pid, uint32_t id);

// The element's position and size; nothing when either cannot be read. A value of the wrong
// kind leaves its two components at 0.
std::optional<platform::Rect> elementFrame(const AXElement& element);

// Writes the size, then the position, then the size again (the position may only be reachable
// at the new size, and the size may have been limited at the old position). Refused when none
// of the three writes succeeded; otherwise done when the frame read back is the one asked for
// (to within a point) or cannot be read, moved when the window server placed it otherwise.
platform::FrameChange writeFrame(AXElement& element, const platform::Rect& frame);

// Brings the process's application forward (its element frontmost), then raises the window and
// un-minimises it when the application exposes it; gone when no application runs the process.
platform::Status activate(int32_t pid, uint32_t id);

}  // namespace macos
