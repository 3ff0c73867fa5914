// The clipboard is the general pasteboard. The pasteboard server keeps what is written to it,
// so nothing needs serving between requests and nothing is handed over at exit.
#include "platform/clipboard.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

namespace platform {

std::optional<std::string> readClipboardText(ClipboardProblem&)
{
    @autoreleasepool {
        NSString* text = [[NSPasteboard generalPasteboard] stringForType:NSPasteboardTypeString];
        if (!text) return std::string();
        // Through NSData rather than UTF8String, which would end the text at its first NUL; a lone
        // surrogate, which UTF-8 cannot carry, is replaced rather than the whole text lost.
        NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
        if (!bytes) return std::string();
        return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
    }
}

bool writeClipboardText(const std::string& text, ClipboardProblem& problem)
{
    @autoreleasepool {
        NSString* string = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
        // Text that is not UTF-8 leaves the clipboard as it was.
        if (!string) {
            problem = ClipboardProblem::notTaken;
            return false;
        }
        NSPasteboard* pasteboard = [NSPasteboard generalPasteboard];
        // The pasteboard takes new contents only once cleared.
        [pasteboard clearContents];
        if (![pasteboard setString:string forType:NSPasteboardTypeString]) {
            problem = ClipboardProblem::notTaken;
            return false;
        }
        return true;
    }
}

void handOverClipboard() {}

int pendingEventsDescriptor()
{
    return -1;
}

void servePendingEvents() {}

}  // namespace platform
