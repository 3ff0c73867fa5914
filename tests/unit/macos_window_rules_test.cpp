// The macOS back end's rules for the window server's list: which entries are application
// windows and what record each becomes. Plain C++, so they run here too.
#include "macos_ax_fake.h"
#include "platform/macos/window_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>

using macos::WindowDictionary;
using macos::WindowValue;

namespace {

WindowDictionary boundsOf(const platform::Rect& r)
{
    return {{"X", {r.x}}, {"Y", {r.y}}, {"Width", {r.width}}, {"Height", {r.height}}};
}

// An entry of the window list that passes every rule.
WindowDictionary entry(uint32_t id, int32_t pid, const platform::Rect& bounds, const std::string& title = "title",
                       const std::string& app = "app")
{
    return {{macos::windowLayerKey, {0.0}},
            {macos::windowNumberKey, {double(id)}},
            {macos::windowOwnerPidKey, {double(pid)}},
            {macos::windowBoundsKey, {boundsOf(bounds)}},
            {macos::windowAlphaKey, {1.0}},
            {macos::windowOwnerNameKey, {app}},
            {macos::windowNameKey, {title}}};
}

void setValue(WindowDictionary& entry, const std::string& key, WindowValue value)
{
    for (auto& [name, existing] : entry)
        if (name == key) {
            existing = std::move(value);
            return;
        }
    entry.emplace_back(key, std::move(value));
}

void removeValue(WindowDictionary& entry, const std::string& key)
{
    std::erase_if(entry, [&](const auto& member) { return member.first == key; });
}

void setBounds(WindowDictionary& entry, const std::string& key, WindowValue value)
{
    for (auto& [name, existing] : entry)
        if (name == macos::windowBoundsKey) setValue(std::get<WindowDictionary>(existing.value), key, value);
}

}  // namespace

TEST(MacosWindowRules, OnlyTheExactOwnerNamesOfTheSystemProcesses)
{
    struct Case {
        const char* what;
        WindowValue owner;
        bool system;
    } cases[] = {
        {"Dock", {std::string("Dock")}, true},
        {"Window Server", {std::string("Window Server")}, true},
        {"dock", {std::string("dock")}, false},
        {"Dock with a space", {std::string("Dock ")}, false},
        {"Finder", {std::string("Finder")}, false},
        {"empty", {std::string("")}, false},
        {"a number", {3.0}, false},
        {"no value", {}, false},
    };
    for (const Case& c : cases) {
        WindowDictionary window = entry(2, 101, {0, 0, 300, 200});
        setValue(window, macos::windowOwnerNameKey, c.owner);
        EXPECT_EQ(macos::systemProcessWindow(window), c.system) << c.what;
    }
    WindowDictionary unnamed = entry(3, 102, {0, 0, 300, 200});
    removeValue(unnamed, macos::windowOwnerNameKey);
    EXPECT_FALSE(macos::systemProcessWindow(unnamed));
}

// Each case spoils one entry between two good ones; only that entry may go.
TEST(MacosWindowRules, DropsMalformedOrSystemEntriesOneAtATime)
{
    const double huge = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(WindowDictionary&)> change;
        bool listed;
    } cases[] = {
        {"layer missing", [](auto& m) { removeValue(m, macos::windowLayerKey); }, false},
        {"layer 1", [](auto& m) { setValue(m, macos::windowLayerKey, {1.0}); }, false},
        {"layer -1", [](auto& m) { setValue(m, macos::windowLayerKey, {-1.0}); }, false},
        {"layer 0.5", [](auto& m) { setValue(m, macos::windowLayerKey, {0.5}); }, false},
        {"layer as text", [](auto& m) { setValue(m, macos::windowLayerKey, {std::string("0")}); }, false},
        {"layer as Boolean", [](auto& m) { setValue(m, macos::windowLayerKey, {false}); }, false},
        {"number missing", [](auto& m) { removeValue(m, macos::windowNumberKey); }, false},
        {"number 2^32", [](auto& m) { setValue(m, macos::windowNumberKey, {4294967296.0}); }, false},
        {"number -1", [](auto& m) { setValue(m, macos::windowNumberKey, {-1.0}); }, false},
        {"number 1.5", [](auto& m) { setValue(m, macos::windowNumberKey, {1.5}); }, false},
        {"number as text", [](auto& m) { setValue(m, macos::windowNumberKey, {std::string("9")}); }, false},
        {"pid missing", [](auto& m) { removeValue(m, macos::windowOwnerPidKey); }, false},
        {"pid 2^31", [](auto& m) { setValue(m, macos::windowOwnerPidKey, {2147483648.0}); }, false},
        {"negative pid", [](auto& m) { setValue(m, macos::windowOwnerPidKey, {-2147483648.0}); }, true},
        {"bounds missing", [](auto& m) { removeValue(m, macos::windowBoundsKey); }, false},
        {"bounds as text", [](auto& m) { setValue(m, macos::windowBoundsKey, {std::string("{}")}); }, false},
        {"bounds without height",
         [](auto& m) {
             for (auto& [k, v] : m)
                 if (k == macos::windowBoundsKey) removeValue(std::get<WindowDictionary>(v.value), "Height");
         },
         false},
        {"bounds width as text", [](auto& m) { setBounds(m, "Width", {std::string("100")}); }, false},
        {"tiny bounds (the inventory's to drop)", [](auto& m) { setBounds(m, "Width", {10.0}); }, true},
        {"infinite width", [huge](auto& m) { setBounds(m, "Width", {huge}); }, true},
        {"alpha 0.049", [](auto& m) { setValue(m, macos::windowAlphaKey, {0.049}); }, false},
        {"alpha 0.05", [](auto& m) { setValue(m, macos::windowAlphaKey, {0.05}); }, true},
        {"alpha missing", [](auto& m) { removeValue(m, macos::windowAlphaKey); }, true},
        {"alpha as text", [](auto& m) { setValue(m, macos::windowAlphaKey, {std::string("0")}); }, true},
        {"owner Dock", [](auto& m) { setValue(m, macos::windowOwnerNameKey, {std::string("Dock")}); }, false},
        {"owner Window Server",
         [](auto& m) { setValue(m, macos::windowOwnerNameKey, {std::string("Window Server")}); }, false},
        {"owner name missing", [](auto& m) { removeValue(m, macos::windowOwnerNameKey); }, true},
        {"title as number", [](auto& m) { setValue(m, macos::windowNameKey, {3.0}); }, true},
    };
    for (const Case& c : cases) {
        WindowDictionary spoilt = entry(2, 101, {10, 20, 300, 200}, "middle", "B");
        c.change(spoilt);
        const auto windows = macos::applicationWindows(
            {entry(1, 100, {0, 0, 500, 400}, "first", "A"), spoilt, entry(3, 102, {0, 0, 500, 400}, "last", "C")},
            std::nullopt, false);
        ASSERT_EQ(windows.size(), c.listed ? 3u : 2u) << c.what;
        EXPECT_EQ(windows.front().id, 1u) << c.what;
        EXPECT_EQ(windows.back().id, 3u) << c.what;
        if (c.listed) {
            EXPECT_EQ(windows[1].id, 2u) << c.what;
        }
    }
}

TEST(MacosWindowRules, RecordFieldsFocusAndAbsentTexts)
{
    WindowDictionary bare = entry(10, 78, {0, 0, 100, 100});
    removeValue(bare, macos::windowNameKey);
    removeValue(bare, macos::windowOwnerNameKey);
    const auto windows =
        macos::applicationWindows({entry(9, 77, {-5.5, 30.25, 640, 480}, "Ünïcode ✓", "Editor"), bare}, 10u, true);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, 9u);
    EXPECT_EQ(windows[0].pid, 77);
    EXPECT_EQ(windows[0].title, "Ünïcode ✓");
    EXPECT_EQ(windows[0].app, "Editor");
    EXPECT_DOUBLE_EQ(windows[0].frame.x, -5.5);
    EXPECT_DOUBLE_EQ(windows[0].frame.y, 30.25);
    EXPECT_DOUBLE_EQ(windows[0].frame.width, 640);
    EXPECT_DOUBLE_EQ(windows[0].frame.height, 480);
    EXPECT_FALSE(windows[0].focused);
    EXPECT_TRUE(windows[0].minimised);
    EXPECT_EQ(windows[1].title, "");
    EXPECT_EQ(windows[1].app, "");
    EXPECT_TRUE(windows[1].focused);
}

namespace {

class MacosWindowControl : public ::testing::Test {
protected:
    void SetUp() override { axfake::reset(); }
};

axfake::Element& element(size_t index)
{
    return axfake::state().elements[index];
}

const std::vector<std::string>& calls()
{
    return axfake::state().calls;
}

void expectFrame(const platform::Rect& actual, const platform::Rect& expected)
{
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

}  // namespace

TEST_F(MacosWindowControl, WindowElementMatchesByNumberAlone)
{
    axfake::addWindow(1, 50, {0, 0, 100, 100});
    const size_t second = axfake::addWindow(2, 50, {10, 10, 300, 300});
    auto window = macos::windowElement(50, 2);
    ASSERT_TRUE(window);
    EXPECT_EQ(macos::getWindowNumber(*window), 2u);
    EXPECT_FALSE(macos::windowElement(50, 3));
    EXPECT_FALSE(macos::windowElement(51, 2));

    // An element whose number cannot be read is passed over for a later one with that number.
    axfake::addWindow(2, 50, {20, 20, 400, 400});
    element(second).failures["getWindowNumber"] = {true};
    window = macos::windowElement(50, 2);
    ASSERT_TRUE(window);
    expectFrame(*macos::elementFrame(*window), {20, 20, 400, 400});

    // An application that exposes no windows or does not answer yields nothing.
    axfake::state().applications[60];
    EXPECT_FALSE(macos::windowElement(60, 2));
    axfake::state().applications[50].answers = false;
    EXPECT_FALSE(macos::windowElement(50, 2));
}

TEST_F(MacosWindowControl, ElementFrameNeedsBothAttributes)
{
    const size_t index = axfake::addWindow(1, 50, {-3.5, 7.25, 640, 480});
    auto window = macos::windowElement(50, 1);
    ASSERT_TRUE(window);
    expectFrame(*macos::elementFrame(*window), {-3.5, 7.25, 640, 480});
    element(index).failures["copySize"] = {true};
    EXPECT_FALSE(macos::elementFrame(*window));
    element(index).failures["copyPosition"] = {true};
    EXPECT_FALSE(macos::elementFrame(*window));
}

// Writes go size, position, size whatever fails; any success makes the write land, and the
// frame read back tells done from moved.
TEST_F(MacosWindowControl, WriteOrderWithFailures)
{
    using platform::FrameChange;
    const platform::Rect before{0, 0, 100, 100}, target{10, 20, 300, 200};
    struct Case {
        std::deque<bool> sizeFails, positionFails;
        FrameChange result;
        platform::Rect after;
    } cases[] = {
        {{false, false}, {false}, FrameChange::done, target},
        {{true, false}, {false}, FrameChange::done, target},
        {{false, true}, {true}, FrameChange::moved, {0, 0, 300, 200}},
        {{true, true}, {false}, FrameChange::moved, {10, 20, 100, 100}},
        {{true, true}, {true}, FrameChange::refused, before},
    };
    for (const Case& c : cases) {
        axfake::reset();
        const size_t index = axfake::addWindow(1, 50, before);
        element(index).failures["setSize"] = c.sizeFails;
        element(index).failures["setPosition"] = c.positionFails;
        auto window = macos::windowElement(50, 1);
        ASSERT_TRUE(window);
        EXPECT_EQ(macos::writeFrame(*window, target), c.result);
        std::vector<std::string> expected{"copyWindows", "setSize", "setPosition", "setSize"};
        if (c.result != FrameChange::refused) expected.insert(expected.end(), {"copyPosition", "copySize"});
        EXPECT_EQ(calls(), expected);
        expectFrame(element(index).frame, c.after);
    }
}

TEST_F(MacosWindowControl, ActivateBringsTheApplicationAndTheWindowForward)
{
    axfake::addWindow(1, 50, {0, 0, 200, 200});
    const size_t covered = axfake::addWindow(2, 60, {0, 0, 200, 200});
    element(covered).minimized = true;

    EXPECT_TRUE(macos::activate(60, 2));
    EXPECT_EQ(calls(), (std::vector<std::string>{"setFrontmost 60", "copyWindows", "raise", "unminimize"}));
    EXPECT_FALSE(element(covered).minimized);

    // An application that hides the window from accessibility is still brought forward.
    axfake::state().calls.clear();
    axfake::state().applications[50].answers = false;
    EXPECT_TRUE(macos::activate(50, 1));
    EXPECT_EQ(calls(), (std::vector<std::string>{"setFrontmost 50", "copyWindows"}));

    // A process that has gone: nothing is touched.
    axfake::state().calls.clear();
    axfake::state().applications[50].running = false;
    const auto gone = macos::activate(50, 1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, platform::Fault::gone);
    EXPECT_TRUE(calls().empty());
}
