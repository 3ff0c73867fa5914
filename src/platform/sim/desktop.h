// The simulated desktop behind the sim back end: tests seed it and read it back. Nothing
// outside tests and fuzzers includes this header.
#pragma once

#include "platform/accessibility.h"
#include "platform/apps.h"
#include "platform/capture.h"
#include "platform/changes.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/screens.h"
#include "platform/window_list.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A window as the accessibility service sees it.
struct Element {
    int32_t pid = 0;
    // The window-server number; nothing when the element cannot report one.
    std::optional<uint32_t> number;
    platform::Rect frame;
    bool minimized = false;
    // The smallest frame size the window accepts; nothing when it declares none.
    std::optional<platform::Size> minimumSize;
    // Calls to fail, by name ("copyPosition", "copySize", "setPosition", "setSize",
    // "getWindowNumber"): each call takes the front entry, true meaning it fails.
    std::map<std::string, std::deque<bool>> failures;
};

struct Application {
    bool running = true;
    bool trusted = true;  // answers accessibility requests
    std::optional<platform::Image> icon;
    // Indexes into Desktop::elements, in the application's window order.
    std::vector<size_t> windows;
};

// One posted event with every field it carried.
struct PostedEvent {
    enum class Kind { mouse, keyboard, scrollWheel, systemDefined } kind = Kind::mouse;
    int type = 0;  // mouse event type
    platform::Point position;
    int button = 0;
    uint16_t virtualKey = 0;
    std::optional<uint32_t> namedKey;  // a key by the platform's own name, in place of virtualKey
    bool keyDown = false;
    std::u16string text;  // the Unicode string of a keyboard event
    int32_t wheelVertical = 0;
    int32_t wheelHorizontal = 0;
    uint64_t modifierFlags = 0;  // system-defined events
    int16_t subtype = 0;
    int64_t data1 = 0;
    int64_t data2 = 0;
    std::map<int, int64_t> fields;
    uint64_t flags = 0;
    bool hadSource = false;
};

// One window capture as the capture service was asked for it.
struct CaptureCall {
    uint32_t window = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::thread::id thread;  // the thread that asked
};

// One screen capture as the capture service was asked for it.
struct ScreenCaptureCall {
    platform::Rect area;
    int64_t width = 0;
    int64_t height = 0;
    std::thread::id thread;
};

struct Desktop {
    // Screens in bottom-left-origin coordinates, primary first; mainScreen indexes them.
    std::vector<platform::Screen> screens;
    std::optional<size_t> mainScreen;
    // Why the desktop cannot be reached; nothing while it can.
    std::optional<std::string> unavailable;
    // What a person is told to do when this process cannot use the desktop.
    std::string advice = "no X display: DISPLAY is unset";

    // The raw window list as the window server would hand it out; nothing models a failure.
    std::optional<std::vector<platform::WindowProperties>> windowList = std::vector<platform::WindowProperties>{};
    int32_t ownPid = 4242;
    int windowListReads = 0;
    std::optional<std::vector<platform::WindowProperties>> minimizedWindowList = std::vector<platform::WindowProperties>{};
    std::optional<uint32_t> focusedWindow;

    std::vector<Element> elements;
    std::map<int32_t, Application> applications;
    std::vector<std::string> accessibilityCalls;  // "setSize", "setPosition", "raise", …, in order
    std::vector<int32_t> activated;

    // Capture: the windows that can be captured (nothing: listing them fails) and the picture
    // each one shows; a listed window without a picture fails to capture.
    std::optional<std::vector<platform::CapturableWindow>> capturable = std::vector<platform::CapturableWindow>{};
    std::map<uint32_t, platform::Image> windowImages;
    int captureCalls = 0;
    std::vector<CaptureCall> captures;
    std::vector<double> jpegQualities;  // every quality the JPEG encoder was given
    // What the screens show, one pixel per point, its top-left pixel at screenPictureOrigin in
    // global display coordinates; a capture reaching outside it fails.
    platform::Image screenPicture;
    platform::Point screenPictureOrigin;
    std::vector<ScreenCaptureCall> screenCaptures;
    // Captures whose picture memory cannot be had: each takes one and throws std::bad_alloc.
    int captureAllocationFailures = 0;

    std::map<std::string, platform::Image> fileIcons;  // path to icon; an existing path without one gets a plain icon
    std::vector<std::string> files;                     // paths that exist

    // Permissions and the calls made to query them.
    bool trusted = true;
    bool screenCapture = true;
    bool screenCaptureAfterRequest = true;
    std::vector<std::string> permissionCalls;  // "isProcessTrusted(prompt)", "preflight", "request"

    // Changes of what is shown, at these uptimes: per window, and of the screen outside any
    // window (the screen also changes whenever a window does). A watch reports each change
    // after it started, and waiting moves the uptime forward to the change or to the time asked.
    std::map<uint32_t, std::vector<double>> windowChanges;
    std::vector<double> screenChanges;
    // The area in pixels of the change at an uptime; a change not listed covers a whole window.
    std::map<double, int64_t> changeAreas;
    std::optional<platform::Failure> watchFailure;       // every watch fails so
    std::optional<double> interruptAt;                     // a signal arrives at that uptime
    bool displayLost = false;                              // waiting finds the display gone
    int openWatches = 0;
    // Waits for a change before the display is reported lost: a loop that no longer moves the
    // clock forward ends with a wrong reply instead of hanging its test.
    int changeWaitsLeft = 1000000;

    // The clipboard's text; nothing when it holds none. clipboardFailure fails every read and
    // write with that failure.
    std::optional<std::string> clipboard;
    std::optional<platform::Failure> clipboardFailure;
    int clipboardHandOvers = 0;

    // Input.
    double uptime = 1000.0;
    double doubleClickInterval = 0.5;
    platform::Point pointer;
    bool eventSourceAvailable = true;
    bool failEventCreation = false;
    std::vector<PostedEvent> posted;
    // Called after each event is posted: a test changes the desktop in the middle of a request.
    std::function<void(const PostedEvent&)> afterPost;
    int flushes = 0;
    // What the next takeTextFailure reports, and how often forgetTypedText was called.
    std::optional<std::string> textFailure;
    int typedTextForgotten = 0;
    // Keys by the platform's own names, and the codes of those that no event can be made for.
    std::map<std::string, platform::NamedKey> namedKeys;
    std::vector<uint32_t> unpressableKeys;
    std::vector<double> sleeps;  // every pause between events, in seconds; each advances uptime
    // Called after each pause and each wait for a change: a test cancels or changes the desktop
    // part-way through a wait.
    std::function<void()> afterWait;
};

// The one simulated desktop of the process.
Desktop& desktop();

// Back to an empty desktop: no screens, no windows, default answers.
void reset();

}  // namespace sim
