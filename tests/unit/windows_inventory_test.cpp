#include "windows/inventory.h"
#include "windows_desktop.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace windowtest;
using windows::findWindow;
using windows::listWindows;

namespace {

class Inventory : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

}  // namespace

TEST_F(Inventory, IdTextGrammar)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> id;
    } cases[] = {
        {"42", 42},          {"+42", 42},        {"0042", 42},           {"-0", 0},       {"-00", 0},
        {"+0", 0},           {"4294967295", 4294967295u}, {"0004294967295", 4294967295u},
        {"4294967296", {}},  {"99999999999999999999", {}}, {"-1", {}},   {"-42", {}},     {" 42", {}},
        {"42 ", {}},         {"4 2", {}},        {"0x2A", {}},           {"42.0", {}},    {"", {}},
        {"+", {}},           {"-", {}},          {"+-1", {}},            {"--0", {}},     {"٤٢", {}},
        {"42\n", {}},        {"1e3", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows::parseWindowId(c.text), c.id) << '"' << c.text << '"';
        // A text that does not parse never costs a read of the window list.
        sim::reset();
        sim::desktop().windowList->push_back(windowMap(c.id.value_or(7), 1, {0, 0, 100, 100}));
        const auto found = findWindow(c.text);
        EXPECT_EQ(found.has_value(), c.id.has_value()) << c.text;
        EXPECT_EQ(sim::desktop().windowListReads, c.id ? 1 : 0) << c.text;
    }
}

TEST_F(Inventory, FindWindowTakesTheFirstEntryWithTheNumber)
{
    addWindow(5, 10, {0, 0, 100, 100});
    addWindow(42, 11, {1, 2, 300, 200});
    addWindow(42, 12, {3, 4, 300, 200});
    const auto found = findWindow("42");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 11);
    expectFrame(found->bounds, {1, 2, 300, 200});
    EXPECT_FALSE(findWindow("6"));
}

// Each case changes one window between two good ones; only that window may go. Which windows
// are an application's at all is the back end's to say (tests/unit/macos_window_rules_test.cpp).
TEST_F(Inventory, DropsTheAgentsOwnAndSmallWindowsOneAtATime)
{
    const double huge = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(platform::Window&)> change;
        bool listed;
    } cases[] = {
        {"own pid", [](auto& w) { w.pid = 4242; }, false},
        {"negative pid", [](auto& w) { w.pid = -2147483647 - 1; }, true},
        {"width 79.9", [](auto& w) { w.frame.width = 79.9; }, false},
        {"height 59.9", [](auto& w) { w.frame.height = 59.9; }, false},
        {"width not a number", [](auto& w) { w.frame.width = std::nan(""); }, false},
        {"80 x 60", [](auto& w) { w.frame.width = 80, w.frame.height = 60; }, true},
        {"-80 x -60", [](auto& w) { w.frame.width = -80, w.frame.height = -60; }, true},
        {"infinite width", [huge](auto& w) { w.frame.width = huge; }, true},
        // The names of macOS system processes are that back end's to drop: an X application
        // may well be called so.
        {"app Dock", [](auto& w) { w.app = "Dock"; }, true},
        {"app Window Server", [](auto& w) { w.app = "Window Server"; }, true},
    };
    for (const Case& c : cases) {
        sim::reset();
        auto& list = *sim::desktop().windowList;
        list.push_back(windowMap(1, 100, {0, 0, 500, 400}, "first", "A"));
        platform::Window changed = windowMap(2, 101, {10, 20, 300, 200}, "middle", "B");
        c.change(changed);
        list.push_back(changed);
        list.push_back(windowMap(3, 102, {0, 0, 500, 400}, "last", "C"));

        const auto entries = listWindows();
        ASSERT_EQ(entries.size(), c.listed ? 3u : 2u) << c.what;
        EXPECT_EQ(entries.front().id, 1u) << c.what;
        EXPECT_EQ(entries.back().id, 3u) << c.what;
        if (c.listed) {
            EXPECT_EQ(entries[1].id, 2u) << c.what;
        }
    }
}

TEST_F(Inventory, EntryFieldsAndAbsentTexts)
{
    auto& list = *sim::desktop().windowList;
    list.push_back(windowMap(9, 77, {-5.5, 30.25, 640, 480}, "Ünïcode ✓", "Editor"));
    list.push_back(windowMap(10, 78, {0, 0, 100, 100}, "", ""));

    const auto entries = listWindows();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, 9u);
    EXPECT_EQ(entries[0].pid, 77);
    EXPECT_EQ(entries[0].title, "Ünïcode ✓");
    EXPECT_EQ(entries[0].app, "Editor");
    expectFrame(entries[0].bounds, {-5.5, 30.25, 640, 480});
    EXPECT_EQ(entries[1].title, "");
    EXPECT_EQ(entries[1].app, "");
}

TEST_F(Inventory, NoListOrAnEmptyOne)
{
    sim::desktop().windowList.reset();
    EXPECT_TRUE(listWindows().empty());
    EXPECT_FALSE(findWindow("1"));
    EXPECT_EQ(request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
    sim::desktop().windowList.emplace();
    EXPECT_EQ(request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
}

TEST_F(Inventory, WindowsReplyKeepsListOrderAndTruncatesSizes)
{
    auto& list = *sim::desktop().windowList;
    list.push_back(windowMap(300, 1, {0, 0, 100.9, 60.99}, "one", "A"));
    list.push_back(windowMap(7, 2, {0, 0, 200, 100}, "two", "B"));
    list.push_back(windowMap(4294967295u, 1, {50, 50, -120.7, -80.2}, "three", "A"));
    EXPECT_EQ(request(R"({"op":"windows","id":"300"})"),
              R"({"windows":[{"id":"300","title":"one","app":"A","w":100,"h":60},)"
              R"({"id":"7","title":"two","app":"B","w":200,"h":100},)"
              R"({"id":"4294967295","title":"three","app":"A","w":120,"h":80}],"ok":true})");
}
