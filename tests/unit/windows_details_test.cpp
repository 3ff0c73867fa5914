#include "windows_desktop.h"

using namespace windowtest;

namespace {

class WindowDetails : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

}  // namespace

TEST_F(WindowDetails, ListMinimisedWindowsWithPositionsAndFocus)
{
    auto& d = sim::desktop();
    d.windowList->push_back(windowMap(7, 100, {-10.5, 20, 300.9, 200}, "front", "Editor"));
    d.windowList->push_back(windowMap(8, 101, {1920, -144, 640, 480}, "back", "Term"));
    // Minimised: one listed, one too small for the inventory, one also reported on screen.
    d.minimizedWindowList->push_back(windowMap(9, 100, {50, 60, 400, 300}, "min", "Editor"));
    d.minimizedWindowList->push_back(windowMap(10, 100, {50, 60, 40, 30}, "tiny", "Editor"));
    d.minimizedWindowList->push_back(windowMap(8, 101, {1920, -144, 640, 480}, "back", "Term"));
    d.focusedWindow = 8;

    EXPECT_EQ(request(R"({"op":"windows","details":true})"),
              R"({"windows":[)"
              R"({"id":"7","title":"front","app":"Editor","x":-11,"y":20,"w":300,"h":200,"focused":false,"minimized":false},)"
              R"({"id":"8","title":"back","app":"Term","x":1920,"y":-144,"w":640,"h":480,"focused":true,"minimized":false},)"
              R"({"id":"9","title":"min","app":"Editor","x":50,"y":60,"w":400,"h":300,"focused":false,"minimized":true}],)"
              R"("ok":true})");
    // Without "details", or with it false or not a Boolean, the plain inventory.
    const std::string plain =
        R"({"windows":[{"id":"7","title":"front","app":"Editor","w":300,"h":200},)"
        R"({"id":"8","title":"back","app":"Term","w":640,"h":480}],"ok":true})";
    for (const char* line : {R"({"op":"windows"})", R"({"op":"windows","details":false})", R"({"op":"windows","details":1})"})
        EXPECT_EQ(request(line), plain) << line;

    d.minimizedWindowList.reset();
    d.focusedWindow.reset();
    EXPECT_EQ(request(R"({"op":"windows","details":true})").find("minimized\":true"), std::string::npos);
}
