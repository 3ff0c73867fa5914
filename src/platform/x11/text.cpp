// COMPOUND_TEXT through Xlib's text property conversion, which knows the charsets X clients
// designate in it; iconv's ISO-2022 converters know other designations and no library besides
// Xlib decodes this one. Xlib wants a Display for the atoms of the encodings, so one is opened
// on first use, beside the agent's xcb connection, and only when a window has such text.
#include "platform/x11/text.h"

#include "platform/x11/session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstring>
#include <mutex>

namespace x11 {

static std::mutex lock;  // guards the display below
static Display* display = nullptr;
static std::weak_ptr<Session> displaySession;  // the connection the display was opened beside

// Xlib writes errors to standard error and ends the process on a lost connection by default;
// the agent does neither: the display is dropped and opened again with the next connection.
static int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

static int ignoreIoError(Display*)
{
    return 0;
}

static void keepRunning(Display*, void*) {}

static Display* currentDisplay()
{
    const SessionRef live = session();
    if (display && displaySession.lock() == live) return display;
    // A display of an earlier connection is left open: closing one whose server went away
    // would reach Xlib's handlers again. Connections break seldom; this one leaks a little then.
    display = nullptr;
    displaySession = live;
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(ignoreIoError);
    display = XOpenDisplay(nullptr);
    if (display) XSetIOErrorExitHandler(display, keepRunning, nullptr);
    return display;
}

std::optional<std::string> compoundTextToUtf8(const std::string& text)
{
    std::lock_guard guard(lock);
    Display* d = currentDisplay();
    if (!d) return std::nullopt;
    XTextProperty property{};
    std::string bytes = text;
    property.value = reinterpret_cast<unsigned char*>(bytes.data());
    property.nitems = bytes.size();
    property.format = 8;
    property.encoding = XInternAtom(d, "COMPOUND_TEXT", False);
    // Xlib converts through the locale's charsets: a UTF-8 one knows them all. The locale is set
    // only around the call, on the request thread.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    char** list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(d, &property, &list, &count);
    std::setlocale(LC_CTYPE, saved.c_str());
    std::optional<std::string> result;
    if (status >= Success && list) {
        result.emplace();
        // Several NUL-separated texts are one title's parts.
        for (int i = 0; i < count; ++i) *result += list[i];
    }
    if (list) XFreeStringList(list);
    return result;
}

}  // namespace x11
