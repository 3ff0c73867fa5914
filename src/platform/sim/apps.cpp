#include "platform/apps.h"
#include "platform/icons.h"
#include "platform/codecs/codecs.h"
#include "platform/sim/desktop.h"

#include <algorithm>

namespace platform {

int32_t processIdentifier()
{
    return sim::desktop().ownPid;
}

bool isRunningApplication(int32_t pid)
{
    auto& apps = sim::desktop().applications;
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running;
}

std::optional<Image> applicationIcon(int32_t pid, uint32_t, int64_t)
{
    auto& apps = sim::desktop().applications;
    auto found = apps.find(pid);
    if (found == apps.end() || !found->second.running) return std::nullopt;
    return found->second.icon;
}

// A page: white with a grey fold, the desktop's icon for a file of no known kind.
static Image plainFileIcon()
{
    Image icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0)};
    for (int y = 2; y < 30; ++y) {
        for (int x = 5; x < 27; ++x) {
            uint8_t* p = &icon.bgra[static_cast<size_t>(y * 32 + x) * 4];
            const uint8_t shade = x + y > 47 ? 160 : 255;
            p[0] = p[1] = p[2] = shade;
            p[3] = 255;
        }
    }
    return icon;
}

std::optional<Image> iconForFile(const std::string& path, int64_t)
{
    const auto& icons = sim::desktop().fileIcons;
    auto found = icons.find(path);
    return found != icons.end() ? found->second : plainFileIcon();
}

std::optional<Image> drawImage(const Image& image, int width, int height)
{
    return codecs::resample(codecs::pixelsOf(image), width, height, codecs::Alpha::straight);
}

std::optional<std::string> pngData(const Image& image)
{
    return codecs::encodePng(image);
}

bool fileExists(const std::string& path)
{
    const auto& files = sim::desktop().files;
    return std::find(files.begin(), files.end(), path) != files.end();
}

}  // namespace platform
