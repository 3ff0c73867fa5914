// The clipboard judged by xclip: text the agent offers is pasted exactly (as UTF-8, Latin-1
// and in INCR pieces when large) while the agent waits for its next request, and text xclip
// offers is read exactly.
#include "rig.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Exercises the clipboard in both directions, each test on a display of its own without a window
// manager. jsonString escapes text for the agent's requests, while paste and offer run xclip as
// the other side of the exchange. SelectionHolder covers what xclip cannot play: on its own
// connection and thread it either saves the text on request or owns a selection and stays silent.
// A holder must own its selection before the agent needs it, so the tests create it first.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') out += std::string("\\") + ch;
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else out += ch;
    }
    return out + "\"";
}

std::string paste(const rig::RigDisplay& display, const std::string& target = "UTF8_STRING")
{
    return rig::tool(display, {"xclip", "-selection", "clipboard", "-o", "-t", target});
}

// xclip offers the text from a file and stays in the background to serve it.
void offer(const rig::RigDisplay& display, const std::string& text)
{
    const std::string file = display.dir() + "/offered.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xclip opens it.
    std::ofstream(file, std::ios::binary) << text;
    rig::tool(display, {"sh", "-c", "xclip -selection clipboard -i " + file + " >/dev/null 2>&1"});
}

// About a megabyte of mixed text: more than one request of the server can carry.
std::string largeText()
{
    std::string text;
    // The running number makes every line different, so a lost, repeated or swapped piece shows in
    // the comparison.
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "line " + std::to_string(i) + ": Grüße Ελλάδα ✓ 😀\n";
    return text;
}

const std::string unicode = "Grüße, Ελλάδα ✓ 😀\ttab\nsecond line";

TEST(Clipboard, TheAgentsTextIsPastedExactly)
{
    rig::RigDisplay display({.windowManager = false});
    rig::Agent agent(display);
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":)" + jsonString(unicode) + "}"), R"({"ok":true})");
    // The agent is waiting for its next request: the paste is served all the same.
    EXPECT_EQ(paste(display), unicode);
    // Latin-1 has ü as fc and ß as df; each character it lacks becomes one question mark, however
    // many bytes it takes in UTF-8: six for Ελλάδα, one each for the tick and the emoji. The
    // literal is split because the e after \xdf would be read as another hex digit.
    EXPECT_EQ(paste(display, "STRING"), "Gr\xfc\xdf" "e, ?????? ? ?\ttab\nsecond line");
    const std::string targets = paste(display, "TARGETS");
    for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TIMESTAMP"})
        EXPECT_NE(targets.find(target), std::string::npos) << targets;
    EXPECT_EQ(agent.requestJson(R"({"op":"clipboard"})")["text"].str(), unicode);

    const std::string large = largeText();
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":)" + jsonString(large) + "}"), R"({"ok":true})");
    // EXPECT_TRUE keeps a megabyte of text out of the failure message.
    EXPECT_TRUE(paste(display) == large) << "the large text arrived changed";

    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":""})"), R"({"ok":true})");
    EXPECT_EQ(paste(display), "");
    EXPECT_TRUE(agent.finish().stderrText.empty());
}

TEST(Clipboard, TextOfferedByAnotherApplicationIsReadExactly)
{
    rig::RigDisplay display({.windowManager = false});
    rig::Agent agent(display);
    // A clipboard that nobody owns reads as empty text, not as an error.
    EXPECT_EQ(agent.request(R"({"op":"clipboard"})"), R"({"text":"","ok":true})");
    // The agent owns the clipboard first, so the reads below also show that it stops answering
    // with its own text once it has lost it.
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":"the agent's"})"), R"({"ok":true})");

    // xclip takes the clipboard from the agent once its background process is up.
    const auto reads = [&](const std::string& text) {
        return rig::waitUntil([&] { return agent.requestJson(R"({"op":"clipboard"})")["text"].str() == text; });
    };
    offer(display, unicode);
    EXPECT_TRUE(reads(unicode));

    const std::string large = largeText();
    offer(display, large);
    EXPECT_TRUE(reads(large)) << "the large text never arrived unchanged";
    EXPECT_TRUE(agent.finish().stderrText.empty());
}

}  // namespace

namespace {

// Another X client holding a selection on the display: a clipboard manager that keeps the text
// it is asked to save (SAVE_TARGETS), or a clipboard owner that never answers.
class SelectionHolder {
public:
    SelectionHolder(const rig::RigDisplay& display, const char* selection, bool keeper) : keeper_(keeper)
    {
        c_ = xcb_connect(display.display().c_str(), nullptr);
        if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot connect to " + display.display());
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &mask);
        selection_ = atom(selection);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        // Setting the owner brings no reply, so ownership is confirmed by asking for it. The
        // constructor returns only after that, and the thread starts last because it uses the
        // connection and window set up here.
        auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const bool owned = owner && owner->owner == window_;
        std::free(owner);
        if (!owned) throw std::runtime_error(std::string("cannot own ") + selection);
        thread_ = std::thread([this] { run(); });
    }
    ~SelectionHolder()
    {
        // The thread uses the connection, so it must end before the disconnect. It sees the flag
        // after a wait of up to 50 ms, or later when it is inside save.
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }

    // No value means that nothing was saved, which differs from a saved empty text.
    std::optional<std::string> saved()
    {
        std::lock_guard guard(lock_);
        return saved_;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    xcb_generic_event_t* next(int timeoutMs)
    {
        // xcb may have queued an event while it waited for a reply; the socket would then show
        // nothing to read and poll would sleep for the whole timeout. The caller frees the event;
        // null means that none came.
        if (xcb_generic_event_t* event = xcb_poll_for_event(c_)) return event;
        pollfd server{xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&server, 1, timeoutMs);
        return xcb_poll_for_event(c_);
    }

    // Saves the clipboard's text as a manager does: asks its owner for UTF8_STRING.
    void save(const xcb_selection_request_event_t& request)
    {
        const xcb_atom_t property = atom("KEPT");
        xcb_convert_selection(c_, window_, atom("CLIPBOARD"), atom("UTF8_STRING"), property, XCB_CURRENT_TIME);
        xcb_flush(c_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            xcb_generic_event_t* event = next(50);
            if (!event) continue;
            // The top bit marks events sent by another client, as this answer is: 31 arrives as
            // 159, and the mask brings it back to 31. Other events, such as the property changes
            // the window listens for, are dropped.
            const bool answered = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            std::free(event);
            if (!answered) continue;
            // The property is deleted as it is read. The length counts 32-bit units, so 1 << 20
            // allows 4 MiB.
            auto* value = xcb_get_property_reply(c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            if (value) {
                std::lock_guard guard(lock_);
                saved_ = std::string(static_cast<const char*>(xcb_get_property_value(value)),
                                     static_cast<size_t>(xcb_get_property_value_length(value)));
            }
            std::free(value);
            break;
        }
        // The requestor is told only after saved_ is set, so the text is already there when it
        // hears of the save. The notice also goes out when the owner did not answer within the
        // five seconds.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    void run()
    {
        while (!stop_) {
            xcb_generic_event_t* event = next(50);
            if (!event) continue;
            // Without keeper_ the request is read and freed with no answer, which is what makes
            // the silent owner.
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && keeper_) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request.target == atom("SAVE_TARGETS")) save(request);
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    bool keeper_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::optional<std::string> saved_;
};

TEST(Clipboard, AtExitTheTextGoesToTheClipboardManager)
{
    rig::RigDisplay display({.windowManager = false});
    SelectionHolder manager(display, "CLIPBOARD_MANAGER", true);
    rig::Agent agent(display);
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":)" + jsonString(unicode) + "}"), R"({"ok":true})");
    // Nothing may be saved while the agent still runs, so the text found after finish must come
    // from its exit.
    EXPECT_FALSE(manager.saved());
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(manager.saved(), unicode);
}

TEST(Clipboard, AnOwnerThatNeverAnswersIsGivenUpOn)
{
    rig::RigDisplay display({.windowManager = false});
    SelectionHolder silent(display, "CLIPBOARD", false);
    rig::Agent agent(display);
    // An owner that stays silent gives an error, unlike the missing owner, which gives empty text.
    EXPECT_EQ(agent.request(R"({"op":"clipboard"})"), R"({"error":"clipboard owner did not answer","ok":false})");
    // The agent takes the clipboard from it all the same.
    EXPECT_EQ(agent.request(R"({"op":"clipboard","text":"mine"})"), R"({"ok":true})");
    EXPECT_EQ(paste(display), "mine");
}

}  // namespace
