// The desktop rig of the end-to-end tests: a private X display with a window manager, the real
// agent driven through its pipes, probe windows that log what they receive, and the X tools
// that look at the display from outside.
//
// Every wait is bounded: a display that does not come up, an agent that does not answer or a
// probe that never logs the awaited event throws std::runtime_error with what is known (the
// agent's standard error, the probe's log), which GoogleTest reports as the test's failure.
#pragma once

#include <simdjson.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rig {

using std::chrono::milliseconds;

// What `scripts/rig start` sets up.
struct DisplayOptions {
    std::string size{};        // "WxH"; empty: 1920x1080 (3200x1224 with two monitors)
    bool twoMonitors = false;  // a 1920x1080 primary at +0+144 and a 1280x1224 monitor at +1920+0
    // Two monitors with the second one before the primary, so that it has negative global
    // coordinates: "above" (a 1600x900 monitor at +160+0 over a 1920x1080 primary at +0+900, root
    // 1920x1980) or "left" (a 1280x1024 monitor at +0+0 left of a 1920x1080 primary at +1280+0,
    // root 3200x1080); empty: neither.
    std::string monitorsBefore{};
    int dockTop = 0;           // thickness of a dock reserving the top edge; 0: none
    int dockBottom = 0;        // the same for the bottom edge
    bool windowManager = true;
    // `--wm NAME`: openbox, mutter, xfwm4, icewm, i3, fluxbox, metacity, marco, awesome, kwin or none, with a private D-Bus
    // session bus; empty: openbox without a bus (or none when windowManager is false).
    std::string wm{};
    // A D-Bus session bus with the accessibility bus on it; programs started with the client
    // environment show their controls to accessibility clients (Qt's bridge forced on).
    bool accessibility = false;
};

// A rig display: started by the constructor, stopped (with everything the rig started on it)
// by the destructor. Should the test process die first, the rig stops itself.
class RigDisplay {
public:
    explicit RigDisplay(const DisplayOptions& options = {});
    ~RigDisplay();
    RigDisplay(const RigDisplay&) = delete;
    RigDisplay& operator=(const RigDisplay&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    const std::string& dir() const { return dir_; }          // the rig's private directory
    int width() const { return width_; }
    int height() const { return height_; }
    // The rig's D-Bus session bus address; empty without one.
    const std::string& bus() const { return bus_; }
    // The environment settings ("NAME=value") for a client program on this desktop: DISPLAY,
    // the bus, and the rig's own home and XDG directories, so that no user settings are read.
    std::vector<std::string> clientEnvironment() const;

    // Faults of a desktop in mid-session: the window manager or the X server killed (SIGKILL,
    // returning once it has gone), and an X server started again on the same display number
    // and size, without window manager or monitors, returning once it accepts clients.
    void killWindowManager();
    void killServer();
    void restartServer();

private:
    std::string display_;
    std::string dir_;
    std::string bus_;
    bool accessibility_ = false;
    int width_ = 0;
    int height_ = 0;
};

// A parsed JSON document or a value inside one. Accessors throw std::runtime_error when the
// value is missing or of another type, naming the key and quoting the document.
class Json {
public:
    Json() = default;

    bool has(std::string_view key) const;
    Json operator[](std::string_view key) const;
    Json operator[](size_t index) const;
    size_t size() const;  // elements of an array, fields of an object
    std::vector<std::string> keys() const;

    bool isNull() const;
    bool isString() const;
    std::string str() const;
    int64_t integer() const;
    double number() const;  // any JSON number
    bool boolean() const;
    std::string text() const;  // the value written back as minified JSON

    struct Document;

private:
    friend Json parseJson(std::string_view text);
    Json(std::shared_ptr<const Document> document, simdjson::dom::element value, std::string path);
    [[noreturn]] void fail_(const std::string& problem) const;

    std::shared_ptr<const Document> document_;  // owns the memory value_ points into
    simdjson::dom::element value_;
    std::string path_;  // where the value sits in its document, for messages
};

// Parses one JSON text; throws std::runtime_error quoting it when it is not JSON.
Json parseJson(std::string_view text);

struct ToolResult {
    int status = -1;  // exit code; minus the signal number when a signal ended it
    std::string out;
    std::string err;
};

// Runs a program with the display's DISPLAY and returns what it printed. Throws when it cannot
// be started or does not exit within the bound.
ToolResult runTool(const RigDisplay& display, const std::vector<std::string>& argv, milliseconds bound = milliseconds(10000));

// Runs a program with the display's DISPLAY and returns its standard output; throws, with its
// standard error, when it exits with another status than 0.
std::string tool(const RigDisplay& display, const std::vector<std::string>& argv, milliseconds bound = milliseconds(10000));

// Polls the condition every 5 ms until it holds (true) or the bound passes (false).
bool waitUntil(const std::function<bool()>& condition, milliseconds bound = milliseconds(5000));

struct ProgramOptions {
    // "NAME=value" settings added to (or replacing in) the test's environment and the display's own.
    std::vector<std::string> env{};
    // The display's whole client environment (clientEnvironment()) rather than DISPLAY alone.
    bool desktopSession = false;
    // Standard output and error appended to <rig directory>/<program name>.log; otherwise /dev/null.
    bool log = false;
    // A process group of its own, ended as a whole, so that helpers the program starts end with it.
    bool ownGroup = false;
};

// A program on the display (an X client other than the probe), started by the constructor with
// the test's environment and the display's DISPLAY, and ended by stop() or the destructor.
class Program {
public:
    Program(const RigDisplay& display, const std::vector<std::string>& argv, const ProgramOptions& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // SIGTERM, then SIGKILL when it has not exited within a bound; nothing once it has ended.
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ownGroup_ = false;
};

struct AgentExit {
    int status = -1;  // exit code; minus the signal number when a signal ended it
    std::string stderrText;
};

// The real deskhand binary on the display, driven through its standard input and output.
class Agent {
public:
    // extraEnv entries are "NAME=value", added to (or replacing in) the test's environment and the
    // display's DISPLAY (a DISPLAY among them is the one the agent gets).
    // A wrapper (a program and its arguments, such as a tracer) runs the agent as its last
    // argument; pid() and finish() are then the wrapper's.
    explicit Agent(const RigDisplay& display, const std::vector<std::string>& extraEnv = {},
                   const std::vector<std::string>& wrapper = {});
    // Ends the agent if the test did not: closes its input, then kills it after a bound.
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sends one request line (the newline is added) and returns the reply line without its
    // newline. Throws when no whole line arrives within the bound or the agent closed its output.
    std::string request(const std::string& line, milliseconds bound = milliseconds(10000));
    // request, parsed.
    Json requestJson(const std::string& line, milliseconds bound = milliseconds(10000));

    // The raw halves of request, for tests of partial or malformed input.
    void send(std::string_view bytes, milliseconds bound = milliseconds(10000));
    std::string readLine(milliseconds bound = milliseconds(10000));

    // Closes the agent's input and waits for it to exit; kills it and throws past the bound.
    AgentExit finish(milliseconds bound = milliseconds(10000));
    // Closes the test's end of the agent's output, as a controller that stops listening does.
    void closeOutput();

    pid_t pid() const { return pid_; }
    // What the agent has written to standard error so far (it should write nothing, ever).
    std::string stderrText() const;

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string stderrPath_;
    std::string pending_;  // bytes read past the last returned line
};

struct ProbeOptions {
    std::string title = "deskhand probe";
    std::string size = "400x300";       // "WxH"
    std::optional<std::string> position{};  // "X,Y": asks the window manager for that frame position
    std::optional<std::string> secondTitle{};  // a second window of the same process, not logged
    bool pattern = false;  // paints the capture test pattern (deskhand-probe --pattern)
    bool icon = false;     // publishes the icon test images (deskhand-probe --icon)
    std::optional<std::string> minSize{};  // "WxH": the window's minimum size in its size hints
    // "WxH+X+Y": a dock window at that rectangle of the root in place of a normal window, as a
    // panel; it publishes `strut` (the 12 values of _NET_WM_STRUT_PARTIAL) when given, and
    // reserves nothing itself when not (as jwm's tray). Events are logged as for a window.
    std::optional<std::string> panel{};
    std::vector<uint32_t> strut{};
};

// A deskhand-probe window on the display. The constructor returns once the window is mapped;
// the destructor ends the probe.
class Probe {
public:
    explicit Probe(const RigDisplay& display, const ProbeOptions& options = {});
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    uint32_t window() const { return window_; }
    pid_t pid() const { return pid_; }

    // Every event logged so far, oldest first; the first is "ready".
    const std::vector<Json>& events();
    // How many events are logged now: pass it as `from` to wait only for later events.
    size_t mark() { return events().size(); }

    // The first event at index `from` or later that matches; throws with the log past the bound.
    Json waitFor(const std::function<bool(const Json&)>& match, milliseconds bound = milliseconds(5000),
                 size_t from = 0);
    // The first event of that name ("key_press", "focus_in", ...) at index `from` or later.
    Json waitForEvent(std::string_view event, milliseconds bound = milliseconds(5000), size_t from = 0);

    // The log as written, for failure messages.
    std::string logText() const;

private:
    void readNewLines_();

    pid_t pid_ = -1;
    uint32_t window_ = 0;
    std::string title_;
    std::string logPath_;
    size_t logOffset_ = 0;  // bytes of the log already parsed into events_
    std::vector<Json> events_;
};

}  // namespace rig
