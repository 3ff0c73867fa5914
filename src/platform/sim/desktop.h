// The simulated desktop behind the sim back end: tests seed it and read it back. Nothing
// outside tests and fuzzers includes this header.
#pragma once

#include "platform/apps.h"
#include "platform/capture.h"
#include "platform/changes.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/screens.h"
#include "platform/windows.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// How the desktop treats requests to change one window; a window without rules takes every
// request.
struct WindowRules {
    // The smallest frame the window takes: a smaller one is grown to it (the write answers moved).
    std::optional<platform::Size> minimumSize;
    int refuseChanges = 0;     // the next this many frame writes are refused
    int unreadableFrames = 0;  // the next this many frame reads fail
};

struct Application {
    bool running = true;
    bool trusted = true;  // lets its windows be read and changed
    std::optional<platform::Image> icon;
};

// One input event as the desktop received it, in the seam's words.
struct InputEvent {
    enum class Kind { move, button, wheel, key, platformKey, text, media } kind = Kind::move;
    platform::Point position{};  // a move's target; where the pointer was for a button
    platform::HeldButtons held{};  // the buttons a move drags with
    platform::Button button = platform::Button::left;
    int64_t clickCount = 0;
    bool down = false;
    int64_t vertical = 0, horizontal = 0;  // wheel amounts in the controller's units
    std::string name{};                    // a key or media key by the agent's name
    uint32_t code = 0;                     // a key by the platform's own name
    std::string text{};                    // typed text
    platform::Modifiers modifiers{};       // the modifiers held with it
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
    // Screens in global top-left points, primary first; mainScreen indexes them.
    std::vector<platform::Screen> screens;
    std::optional<size_t> mainScreen;
    // Why the desktop cannot be reached; nothing while it can.
    std::optional<std::string> unavailable;
    // What a person is told to do when this process cannot use the desktop.
    std::string advice = "no X display: DISPLAY is unset";

    // The application windows on screen, front-most first; nothing models a desktop that gives no
    // list. Their focused and minimised fields are the desktop's to set as it lists them.
    std::optional<std::vector<platform::Window>> windowList = std::vector<platform::Window>{};
    int32_t ownPid = 4242;
    int windowListReads = 0;
    std::optional<std::vector<platform::Window>> minimizedWindowList = std::vector<platform::Window>{};
    // The window with the keyboard focus, while it is on screen.
    std::optional<uint32_t> focusedWindow;

    std::map<int32_t, Application> applications;
    std::map<uint32_t, WindowRules> windowRules;  // by window id
    // Requests to the windows service: "frame 8", "setFrame 8", "activate 2", "unminimise 2".
    std::vector<std::string> windowRequests;
    std::vector<int32_t> activated;  // the processes whose applications were brought forward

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
    std::vector<std::string> permissionCalls;  // "mayControlWindows(prompt)", "preflight", "request"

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

    // Input: where the pointer is, what is held down (buttons with the click count of their
    // press, keys by name, platform keys by code) and everything typed, plus every event in order.
    double uptime = 1000.0;
    double doubleClickInterval = 0.5;
    platform::Point pointer;
    std::map<platform::Button, int64_t> buttonsDown;
    std::vector<std::string> keysDown;
    std::vector<uint32_t> platformKeysDown;
    std::string typed;
    // Every input call fails as if no event could be posted.
    bool failEventCreation = false;
    std::vector<InputEvent> posted;
    // Called after each event is posted: a test changes the desktop in the middle of a request.
    std::function<void(const InputEvent&)> afterPost;
    int flushes = 0;
    int inputOpened = 0;
    // What the next takeTextFailure reports, and how often forgetTypedText was called.
    std::optional<std::string> textFailure;
    int typedTextForgotten = 0;
    // Keys by the platform's own names, and the codes of those that cannot be pressed.
    std::map<std::string, platform::PlatformKey> namedKeys;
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
