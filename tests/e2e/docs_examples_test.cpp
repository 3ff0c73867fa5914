// The client examples run as a user would run them, against the built agent on a rig display
// with one probe window: each must exit with status 0 having written a JPEG and a PNG file.
// A language whose interpreter is not installed is skipped.
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each parent_path() drops one part: the file name, then e2e, then tests, which leaves the root of
// the source tree. __FILE__ is fixed at compile time, so the tree must still be there when the
// test runs, and the path must be absolute because the first test uses it after a cd.
const fs::path sourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

// The interpreter's path when it is on the PATH, else empty.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With <= an empty last entry is still tried, and the loop still ends. For "/a:/b", of size 5,
    // end is 2 and start becomes 3; then no colon is found, min() turns npos into 5, and start
    // becomes 6.
    while (start <= directories.size()) {
        const size_t end = std::min(directories.find(':', start), directories.size());
        const fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The agent this test binary was built with: build/deskhand beside build/tests/e2e/e2e_tests.
fs::path agentPath()
{
    // The link names the running binary whatever the working directory, so the result is absolute
    // and survives the cd in the test's shell command.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "deskhand";
}

// A file that can't be opened reads as an empty string, so a missing image fails the signature
// checks with "0 bytes" instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The interpreter is looked up on the PATH and also names the scratch folder and the test, so it
// must be unique among the examples.
struct Example {
    const char* interpreter;
    const char* script;
};

void PrintTo(const Example& example, std::ostream* out)
{
    *out << example.script;
}

class ClientExample : public testing::TestWithParam<Example> {
protected:
    // Runs once for the suite, so both tests in each language share one display and one probe,
    // whose events pile up from test to test.
    static void SetUpTestSuite()
    {
        display = std::make_unique<rig::RigDisplay>();
        probe = std::make_unique<rig::Probe>(*display, rig::ProbeOptions{"deskhand example probe", "500x360", {}});
    }
    static void TearDownTestSuite()
    {
        // The probe was built on the display, so it goes first.
        probe.reset();
        display.reset();
    }

    static std::unique_ptr<rig::RigDisplay> display;
    static std::unique_ptr<rig::Probe> probe;
};

std::unique_ptr<rig::RigDisplay> ClientExample::display;
std::unique_ptr<rig::Probe> ClientExample::probe;

TEST_P(ClientExample, RunsToTheEndAndWritesTheImages)
{
    const Example example = GetParam();
    const std::string interpreter = findProgram(example.interpreter);
    if (interpreter.empty()) GTEST_SKIP() << example.interpreter << " is not installed";

    const fs::path workDir = fs::temp_directory_path() / ("deskhand-example-" + std::to_string(::getpid()) + "-" +
                                                          example.interpreter);
    // A process id can come round again, and images left by an earlier run would let a broken
    // example pass.
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    // Serves as a scope guard: the pointer owns no memory, and its deleter removes the folder
    // however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(
        &workDir, [](const fs::path* dir) { fs::remove_all(*dir); });
    // Run from the scratch folder, where the examples write their images.
    const std::vector<std::string> command = {
        "/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\" \"$4\" \"$5\"", "example", workDir.string(), interpreter,
        (sourceDir / "examples" / example.script).string(), agentPath().string(), "example probe"};
    // Taken before the run, so that a click from an earlier language's example can't satisfy the
    // check below.
    const size_t from = probe->mark();
    // The shell takes "example" as $0, so $1 is the scratch folder. Through exec the interpreter
    // replaces the shell, and the status is its own.
    const rig::ToolResult result = rig::runTool(*display, command, std::chrono::milliseconds(60000));
    EXPECT_EQ(result.status, 0) << "standard output:\n" << result.out << "standard error:\n" << result.err;

    const std::string jpeg = readFile(workDir / "window.jpg");
    const std::string png = readFile(workDir / "icon.png");
    const std::string screen = readFile(workDir / "screen.jpg");
    EXPECT_TRUE(screen.starts_with("\xFF\xD8\xFF")) << "screen.jpg is not a JPEG file (" << screen.size() << " bytes)";
    EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << "window.jpg is not a JPEG file (" << jpeg.size() << " bytes)";
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1A\n")) << "icon.png is not a PNG file (" << png.size() << " bytes)";
    // The example's click reached the window.
    const auto& events = probe->events();
    EXPECT_TRUE(std::any_of(events.begin() + long(from), events.end(),
                            [](const rig::Json& e) { return e["event"].str() == "button_press"; }))
        << probe->logText();
}

// Without an X display to reach, an example says so, and does not blame missing permissions.
TEST_P(ClientExample, SaysWhenNoXDisplayCanBeReached)
{
    const Example example = GetParam();
    const std::string interpreter = findProgram(example.interpreter);
    if (interpreter.empty()) GTEST_SKIP() << example.interpreter << " is not installed";
    const struct {
        const char* setting;
        const char* said;
    } cases[] = {
        {"unset DISPLAY", "DISPLAY is not set"},
        {"export DISPLAY=:65530", "the X display :65530 cannot be reached"},
    };
    // The setting is part of the script text and runs before exec, so it overrides whatever
    // DISPLAY the shell was started with.
    for (const auto& c : cases) {
        const std::vector<std::string> command = {
            "/bin/sh", "-c", std::string(c.setting) + "; exec \"$1\" \"$2\" \"$3\"", "example", interpreter,
            (sourceDir / "examples" / example.script).string(), agentPath().string()};
        const rig::ToolResult result = rig::runTool(*display, command, std::chrono::milliseconds(60000));
        EXPECT_NE(result.status, 0) << c.setting;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.setting << ": " << result.err;
        EXPECT_EQ(result.err.find("permission"), std::string::npos) << c.setting << ": " << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ClientExample,
                         testing::Values(Example{"python3", "client.py"}, Example{"node", "client.js"}),
                         [](const testing::TestParamInfo<Example>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // no duplicates.
                             return std::string(info.param.interpreter);
                         });

}  // namespace
