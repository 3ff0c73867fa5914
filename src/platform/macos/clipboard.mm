// The clipboard is the general pasteboard. The pasteboard server keeps what is written to it,
// so nothing needs serving between requests and nothing is handed over at exit.
//
// Reading it is bounded in time. From macOS 15.4 the system may ask the user whether this
// process may read what other applications copied (the general pasteboard's default access
// behaviour is to ask on programmatic access), and the read waits for the answer; an application
// that promised its text may also be slow to hand it over. The read runs on a thread of its own
// and the request waits for it at most readWaitSeconds.
#include "platform/clipboard.h"
#include "platform/macos/completion.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The wait for the clipboard's owner that reading on other desktops has too.
constexpr int64_t readWaitSeconds = 2;

// How the system lets this process read what others copied.
enum class PasteAccess {
    allowed,  // reads never ask the user
    mayAsk,   // a read may show the system's paste alert and wait for the user's answer
    denied,   // reads give nothing
};

// What one read found.
struct ClipboardRead {
    // Nil when the pasteboard gave no text.
    std::optional<std::string> text;
    // Whether the pasteboard says it holds text all the same: the read was refused.
    bool refused = false;
};

}  // namespace

// A read whose answer has not come yet (the user has not answered the alert): a second read would
// only add a second waiting thread, so it fails at once until the first ends.
static std::atomic<bool> readPending{false};

static platform::Failure denied()
{
    return platform::failure(platform::Fault::denied, "clipboard access denied");
}

static platform::Failure noAnswer()
{
    return platform::failure(platform::Fault::timedOut, "clipboard owner did not answer");
}

static PasteAccess pasteAccess(NSPasteboard* pasteboard)
{
    if (@available(macOS 15.4, *)) {
        switch (pasteboard.accessBehavior) {
        case NSPasteboardAccessBehaviorAlwaysAllow: return PasteAccess::allowed;
        case NSPasteboardAccessBehaviorAlwaysDeny: return PasteAccess::denied;
        // The default behaviour asks on the first read, and turns into asking from then on.
        case NSPasteboardAccessBehaviorDefault:
        case NSPasteboardAccessBehaviorAsk: return PasteAccess::mayAsk;
        }
        return PasteAccess::mayAsk;
    }
    return PasteAccess::allowed;
}

static ClipboardRead readPasteboard()
{
    @autoreleasepool {
        NSPasteboard* pasteboard = [NSPasteboard generalPasteboard];
        NSString* text = [pasteboard stringForType:NSPasteboardTypeString];
        if (!text) {
            // The types are the pasteboard's metadata, which reading them never asks about.
            NSArray<NSPasteboardType>* types = pasteboard.types;
            return {std::nullopt, types && [types containsObject:NSPasteboardTypeString]};
        }
        // Through NSData rather than UTF8String, which would end the text at its first NUL; a lone
        // surrogate, which UTF-8 cannot carry, is replaced rather than the whole text lost.
        NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
        if (!bytes) return {std::string(), false};
        return {std::string(static_cast<const char*>(bytes.bytes), bytes.length), false};
    }
}

Result<std::string> readClipboardText()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    PasteAccess access = PasteAccess::allowed;
    @autoreleasepool {
        access = pasteAccess([NSPasteboard generalPasteboard]);
    }
    if (access == PasteAccess::denied) return denied();
    const Failure late = access == PasteAccess::mayAsk
                             ? failure(Fault::timedOut, "clipboard read awaits the user's answer to the paste alert")
                             : noAnswer();
    if (readPending.exchange(true)) return late;
    // Shared with the reading thread, which may end after this request has given up.
    auto completion = std::make_shared<macos::Completion<ClipboardRead>>();
    try {
        std::thread([completion] {
            ClipboardRead read = readPasteboard();
            readPending = false;
            macos::deliver(*completion, std::move(read));
        }).detach();
    } catch (const std::system_error&) {
        readPending = false;
        return noAnswer();
    }
    std::optional<ClipboardRead> read = macos::await(*completion, readWaitSeconds);
    if (!read) return late;
    if (read->refused) return denied();
    return read->text ? std::move(*read->text) : std::string();
}

Status writeClipboardText(const std::string& text)
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    @autoreleasepool {
        NSString* string = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
        // Text that is not UTF-8 leaves the clipboard as it was.
        if (!string) return failure(Fault::refused, "clipboard not taken");
        NSPasteboard* pasteboard = [NSPasteboard generalPasteboard];
        // The pasteboard takes new contents only once cleared.
        [pasteboard clearContents];
        if (![pasteboard setString:string forType:NSPasteboardTypeString])
            return failure(Fault::refused, "clipboard not taken");
        return {};
    }
}

void handOverClipboard() {}

int pendingEventsDescriptor()
{
    return -1;
}

void servePendingEvents() {}

}  // namespace platform
