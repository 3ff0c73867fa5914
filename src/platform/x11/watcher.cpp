#include "platform/x11/watcher.h"

// xcb's XKB header names a struct field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <bitset>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace x11 {

namespace {

// Two bytes a message: what happened, and to which key or button.
enum Message : char {
    keyDown = 'K',
    buttonDown = 'B',
    lockOn = 'L',
    lockOff = 'l',
    done = 'D',
};

// The root window property where the keyboard code lists the spare keycodes it bound.
constexpr const char* sparesProperty = "_DESKHAND_SPARE_KEYCODES";

// How long the watcher may take to act once the agent has gone: a server that accepts the
// connection and then never answers does not keep it alive.
constexpr unsigned actingSeconds = 5;
// How long a clean exit waits for the watcher to end.
constexpr int stopWaitMs = 1000;

std::mutex lock;
int pipeEnd = -1;  // the agent's end; -1 without a watcher
pid_t watcherId = -1;
// What the watcher was told was put down.
std::bitset<256> toldKeys, toldButtons;

// Writes whole messages; a watcher that has gone is given up on (SIGPIPE is ignored).
void send(const char* bytes, size_t size)
{
    while (pipeEnd >= 0 && size > 0) {
        const ssize_t n = ::write(pipeEnd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(pipeEnd);
            pipeEnd = -1;
            return;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void tell(Message message, uint8_t code)
{
    const char bytes[2] = {message, static_cast<char>(code)};
    send(bytes, sizeof bytes);
}

void note(std::bitset<256>& told, Message message, uint8_t code)
{
    std::lock_guard guard(lock);
    if (pipeEnd < 0 || told[code]) return;
    told[code] = true;
    tell(message, code);
}

xcb_atom_t existingAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void sync(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The spare keycodes the keyboard code listed go back to having no symbols, so that no client
// can read afterwards which characters were typed through them; then the list goes.
void clearSpares(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t property = existingAtom(c, sparesProperty);
    if (property == XCB_ATOM_NONE) return;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_ATOM_CARDINAL, 0, 256), nullptr);
    if (!reply) return;
    std::bitset<256> spares;
    if (reply->format == 8) {
        const auto* codes = static_cast<const uint8_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply); ++i) spares[codes[i]] = true;
    }
    std::free(reply);
    const xcb_setup_t* setup = xcb_get_setup(c);
    // One change per run of neighbouring spares: the keys between them stay as they are.
    for (unsigned first = setup->min_keycode; first <= setup->max_keycode; ++first) {
        if (!spares[first]) continue;
        unsigned last = first;
        while (last + 1 <= setup->max_keycode && spares[last + 1]) ++last;
        const std::vector<xcb_keysym_t> none(last - first + 1, 0);
        xcb_change_keyboard_mapping(c, static_cast<uint8_t>(none.size()), static_cast<xcb_keycode_t>(first), 1, none.data());
        first = last;
    }
    xcb_delete_property(c, root, property);
}

void unlockLock(xcb_connection_t* c)
{
    xcb_xkb_use_extension_reply_t* reply = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    const bool usable = reply && reply->supported;
    std::free(reply);
    if (usable) xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, 0, 0, 0, 0, 0, 0);
}

// The agent has gone without saying it is done: let go of what it held, on a connection of the
// watcher's own to the server the agent used (DISPLAY is the same).
[[noreturn]] void takeOver(const std::bitset<256>& keys, const std::bitset<256>& buttons, bool locked)
{
    alarm(actingSeconds);  // SIGALRM's default action ends the watcher
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) _exit(0);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    // What is down on the XTEST devices now: the keys and buttons the agent held, and those the
    // typing of text held for a moment, which are never told (typed text stays out of the pipe).
    // Without XInput to say what is down, everything the agent ever put down is let go of.
    if (!releaseTestDevices(c)) {
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        for (unsigned code = 1; xtest && xtest->present && code < 256; ++code) {
            if (buttons[code])
                xcb_test_fake_input(c, XCB_BUTTON_RELEASE, static_cast<uint8_t>(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            if (keys[code] && code >= 8)
                xcb_test_fake_input(c, XCB_KEY_RELEASE, static_cast<uint8_t>(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
    }
    if (locked) unlockLock(c);
    if (it.rem) clearSpares(c, it.data->root);
    sync(c);
    xcb_disconnect(c);
    _exit(0);
}

[[noreturn]] void watch(int input)
{
    std::bitset<256> keys, buttons;
    bool locked = false;
    char buffer[4096];
    size_t kept = 0;  // a message's first byte left over from the last read
    for (;;) {
        const ssize_t n = ::read(input, buffer + kept, sizeof buffer - kept);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const size_t size = kept + static_cast<size_t>(n);
        size_t i = 0;
        for (; i + 2 <= size; i += 2) {
            const auto code = static_cast<uint8_t>(buffer[i + 1]);
            switch (buffer[i]) {
            case keyDown: keys[code] = true; break;
            case buttonDown: buttons[code] = true; break;
            case lockOn: locked = true; break;
            case lockOff: locked = false; break;
            case done: _exit(0);
            default: break;
            }
        }
        kept = size - i;
        if (kept) buffer[0] = buffer[i];
    }
    takeOver(keys, buttons, locked);
}

}  // namespace

void startWatcher()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Above the standard descriptors even when the agent was started with one of them closed,
    // so that replies never go into the pipe.
    for (int& end : ends) {
        if (end > 2) continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
        ::close(end);
        end = moved;
    }
    if (ends[0] < 0 || ends[1] < 0) {
        for (int end : ends)
            if (end >= 0) ::close(end);
        return;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (child > 0) {
        ::close(ends[0]);
        pipeEnd = ends[1];
        watcherId = child;
        return;
    }
    // The watcher: the pipe's reading end stands in for standard input, output and error, so
    // that it holds none of the agent's and a stray write goes nowhere; nothing else stays open.
    ::prctl(PR_SET_NAME, "deskhand-watch");
    for (int fd = 0; fd < 3; ++fd) ::dup2(ends[0], fd);
    if (::close_range(3, ~0u, 0) != 0)
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    // Signals sent to the whole process group (a terminal's interrupt, a hang-up) are the
    // agent's to act on; the watcher stays to see how the agent ends.
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_IGN);
    watch(0);
}

void stopWatcher()
{
    std::lock_guard guard(lock);
    if (pipeEnd < 0) return;
    tell(done, 0);
    ::close(pipeEnd);
    pipeEnd = -1;
    if (watcherId > 0) {
        // The process's descriptor becomes readable when it ends; the wait is bounded all the same.
        // Through syscall: the C library here declares its wrapper for C callers only.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, watcherId, 0));
        if (process >= 0) {
            pollfd ended{process, POLLIN, 0};
            ::poll(&ended, 1, stopWaitMs);
            ::close(process);
        }
        ::waitpid(watcherId, nullptr, WNOHANG);
    }
    watcherId = -1;
}

void watchKey(xcb_keycode_t keycode)
{
    note(toldKeys, keyDown, keycode);
}

void watchButton(uint8_t button)
{
    note(toldButtons, buttonDown, button);
}

void watchLock(bool locked)
{
    std::lock_guard guard(lock);
    tell(locked ? lockOn : lockOff, 0);
}

bool releaseTestDevices(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xi || !xi->present || !xtest || !xtest->present) return false;
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    // The server marks its XTEST devices with this property; a person's devices lack it.
    const xcb_atom_t marker = existingAtom(c, "XTEST Device");
    if (marker == XCB_ATOM_NONE) return false;
    xcb_input_xi_query_device_reply_t* devices =
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!devices) return false;
    std::vector<std::pair<uint16_t, xcb_input_xi_get_property_cookie_t>> asked;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
        const uint16_t type = it.data->type;
        if ((type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD || type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER) && it.data->deviceid < 256)
            asked.emplace_back(it.data->deviceid, xcb_input_xi_get_property(c, it.data->deviceid, 0, marker, XCB_ATOM_ANY, 0, 1));
    }
    std::free(devices);
    std::vector<xcb_input_query_device_state_cookie_t> states;
    for (const auto& [id, cookie] : asked) {
        xcb_input_xi_get_property_reply_t* value = xcb_input_xi_get_property_reply(c, cookie, nullptr);
        const bool test = value && value->format == 8 && value->num_items > 0 &&
                          *static_cast<const uint8_t*>(xcb_input_xi_get_property_items(value)) != 0;
        std::free(value);
        if (test) states.push_back(xcb_input_query_device_state(c, static_cast<uint8_t>(id)));
    }
    for (const auto cookie : states) {
        xcb_input_query_device_state_reply_t* state = xcb_input_query_device_state_reply(c, cookie, nullptr);
        if (!state) continue;
        for (auto it = xcb_input_query_device_state_classes_iterator(state); it.rem; xcb_input_input_state_next(&it)) {
            if (it.data->class_id == XCB_INPUT_INPUT_CLASS_KEY) {
                const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(it.data);
                for (unsigned keycode = 8; keycode < 256; ++keycode)
                    if (keys->keys[keycode / 8] & (1u << (keycode % 8)))
                        xcb_test_fake_input(c, XCB_KEY_RELEASE, static_cast<uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            } else if (it.data->class_id == XCB_INPUT_INPUT_CLASS_BUTTON) {
                const auto* buttons = reinterpret_cast<const xcb_input_button_state_t*>(it.data);
                for (unsigned button = 1; button < 256; ++button)
                    if (buttons->buttons[button / 8] & (1u << (button % 8)))
                        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            }
        }
        std::free(state);
    }
    sync(c);
    return !states.empty();
}

}  // namespace x11
