#include "platform/x11/keyboard.h"

#include "platform/x11/key_delivery.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

// xcb's XKB header names a struct field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace x11 {

using Clock = std::chrono::steady_clock;

// A client looks a keysym up in the keymap it holds when it reads the key event, and fetches a
// new keymap when it reads a change's notification (or lazily, at its next lookup), from the
// server as it is by then. So a spare keycode typed with one binding is bound to another
// character, or cleared, only once the application has read every key typed with the old one:
// otherwise it reads an earlier character as the later one. An application that answers
// _NET_WM_PING says so: it answers a ping when it reads it, after every event queued before it
// (GTK and Qt applications do, as do most others with a window manager's "not responding"
// check). One that does not (xterm, the X toolkits of old) is done once its process is seen
// asleep waiting for input (see waitUntilAsleep). Where neither can be told (a client on another
// host, or one with several threads and no ping), a binding typed is replaced only after the time
// a slow client would need, a cost per event and per keymap change, and never sooner than
// quietTime after the last key; a client stalled for longer than that can still read a replaced
// binding.
static constexpr auto eventCost = std::chrono::microseconds(500);
static constexpr auto reloadCost = std::chrono::milliseconds(50);
static constexpr auto quietTime = std::chrono::milliseconds(250);
// How long an application may go without doing any work while it has keys to read.
static constexpr auto answerTime = std::chrono::milliseconds(10000);

static const char* const layoutChanged = "the keyboard layout changed while typing";
static const char* const keysNotRead = "the focused application stopped reading the typed keys";
static const char* const noSpareKey = "no spare key code is free for a character the keyboard layout lacks";

// Key types every XKB keymap has at these indexes: two levels chosen by Shift, and two levels
// chosen by Shift or Lock (a letter with its capital).
static constexpr uint8_t twoLevelType = 1;
static constexpr uint8_t alphabeticType = 2;

// A spare keycode holds a keysym on each of two levels (the second with Shift) in each of four
// groups: eight characters per key, so that one keymap change binds many characters.
static constexpr unsigned groupsPerKey = 4;
static constexpr unsigned levelsPerKey = groupsPerKey * 2;

// The root window property listing the keycodes this agent took as spares, so that another agent
// on the same server recognises and reuses them.
static constexpr const char* sparesProperty = "_DESKHAND_SPARE_KEYCODES";

// A key's symbols as XKB lists them, kept so that a change of a range of keys writes the keys
// around the ones being bound back unchanged.
struct KeySyms {
    uint8_t types[4] = {};
    uint8_t groupInfo = 0;
    uint8_t width = 0;
    std::vector<uint32_t> syms;
};

// Where a character is typed: its key, whether Shift selects its level, and its group.
struct Stroke {
    xcb_keycode_t keycode = 0;
    bool shift = false;
    uint8_t group = 0;
};

// One level of a spare keycode (one without symbols, or one this agent bound) that keysyms the
// keymap lacks are bound to.
struct Slot {
    xcb_keycode_t keycode = 0;
    uint8_t index = 0;  // group × 2 + level
    uint32_t keysym = XKB_KEY_NoSymbol;  // NoSymbol: free
    // The count of key events sent when a key was last typed with this binding; 0 when none was
    // since it was bound.
    uint64_t lastUse = 0;
};

struct Keymap {
    std::weak_ptr<Session> session;  // the connection it was read on
    uint8_t minKeycode = 0, maxKeycode = 0;
    std::vector<KeySyms> keys;  // indexed by keycode − minKeycode
    std::unordered_map<char32_t, Stroke> characters;
    // Per keyboard group: keysym → lowest keycode with it at level 1 when that group is active.
    std::unordered_map<uint32_t, xcb_keycode_t> firstLevel[groupsPerKey];
    uint8_t group = 0;  // the keyboard's active group when the keymap was read
    std::vector<Slot> slots;
    std::unordered_map<unsigned, size_t> slotAt;  // keycode × 8 + slot index → index into slots
};

// The spare keycodes that hold bindings of this agent (or of an earlier one on this server),
// listed in the root window property for another agent, and for the watcher that clears them
// should this agent be killed. The property lists each before it is bound and until it is
// cleared.
static std::set<xcb_keycode_t> taken;
// The keycodes bound to a named key (for "key" requests), which typed text leaves alone.
static std::set<xcb_keycode_t> namedKeys;

static Slot makeSlot(xcb_keycode_t keycode, uint8_t index, uint32_t keysym)
{
    Slot slot;
    slot.keycode = keycode;
    slot.index = index;
    slot.keysym = keysym;
    return slot;
}

static unsigned slotKey(xcb_keycode_t keycode, unsigned index)
{
    return unsigned(keycode) * levelsPerKey + index;
}

static unsigned slotKey(const Stroke& stroke)
{
    return slotKey(stroke.keycode, stroke.group * 2u + (stroke.shift ? 1 : 0));
}

static void readTaken()
{
    xcb_screen_t* s = screen();
    if (!s) return;
    const auto property = readProperty(s->root, atom(sparesProperty));
    if (!property || property->format != 8) return;
    for (char code : property->bytes) taken.insert(static_cast<xcb_keycode_t>(code));
}

static void writeTaken(xcb_connection_t* c)
{
    xcb_screen_t* s = screen();
    if (!s) return;
    const std::vector<uint8_t> codes(taken.begin(), taken.end());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, atom(sparesProperty), XCB_ATOM_CARDINAL, 8,
                        static_cast<uint32_t>(codes.size()), codes.data());
}

static Keymap keymap;

// Key events sent on the connection, and how many of them the application with the focus is
// known to have read. A binding typed with later than that may still be read through.
static uint64_t keysSent = 0;
static uint64_t keysRead = 0;
// For applications that cannot say they have read their keys: when a slow one would have read
// every event sent so far, and when the last key was sent.
static Clock::time_point clientCaughtUp;
static Clock::time_point lastKeySent;
// The application typed into: the focus when the keys were sent.
static FocusClient typingClient;

static void sent(unsigned keys, Clock::duration cost)
{
    keysSent += keys;
    const auto now = Clock::now();
    clientCaughtUp = std::max(clientCaughtUp, now) + cost;
    if (keys) lastKeySent = now;
}

static bool pending(const Slot& slot)
{
    return slot.lastUse > keysRead;
}
// The spare levels the last change bound, which nobody has typed yet.
static std::set<unsigned> justBound;

// The keysym that stands for a character when it is bound: Latin-1 keysyms are the code points
// themselves, every other character has its Unicode keysym.
static uint32_t keysymOfCharacter(char32_t character)
{
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) return character;
    return 0x1000000 | character;
}

static bool enableXkb(xcb_connection_t* c)
{
    xcb_xkb_use_extension_reply_t* reply = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    const bool supported = reply && reply->supported;
    std::free(reply);
    return supported;
}

// Asks the server to report every change of the keyboard that what is derived from the keymap
// depends on: a new keyboard (setxkbmap), a changed map, and a change of the active group. An
// XKB client gets no core MappingNotify, so without these a layout switched while the agent runs
// would leave it typing with the old map. Each report makes the next use read the keymap again.
static void followKeyboard(xcb_connection_t* c)
{
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;
    details.newKeyboardDetails = details.affectNewKeyboard;
    // Only the group: modifier changes (the agent's own Shift among them) need no new lookups.
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, mapParts, mapParts, &details);
}

// Rebuilds the lookups from the server's keymap. Usage of spare keycodes survives for bindings
// that are still in place.
static bool loadKeymap(xcb_connection_t* c)
{
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    const xcb_xkb_get_state_cookie_t stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
    xcb_xkb_get_map_reply_t* reply = xcb_xkb_get_map_reply(
        c, xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, parts, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        nullptr);
    if (!reply) return false;
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(c, stateCookie, nullptr);
    const uint8_t activeGroup = state ? state->group % groupsPerKey : 0;
    std::free(state);
    xcb_xkb_get_map_map_t map{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply), reply->nTypes, reply->nKeySyms, reply->nKeyActions,
                               reply->totalActions, reply->totalKeyBehaviors, reply->virtualMods,
                               reply->totalKeyExplicit, reply->totalModMapKeys, reply->totalVModMapKeys,
                               reply->present, &map);

    // Per key type: whether only Shift and Lock choose its level, and the level Shift alone gives.
    struct TypeLevels {
        bool plain = false;
        int shiftLevel = -1;
    };
    std::vector<TypeLevels> types;
    for (auto it = xcb_xkb_get_map_map_types_rtrn_iterator(reply, &map); it.rem; xcb_xkb_key_type_next(&it)) {
        TypeLevels levels;
        levels.plain = (it.data->mods_mask & ~(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) == 0;
        const xcb_xkb_kt_map_entry_t* entries = xcb_xkb_key_type_map(it.data);
        for (int i = 0; i < it.data->nMapEntries; ++i)
            if (entries[i].active && entries[i].mods_mask == XCB_MOD_MASK_SHIFT) levels.shiftLevel = entries[i].level;
        types.push_back(levels);
    }

    std::set<xcb_keycode_t> modifierKeys;
    const xcb_xkb_key_mod_map_t* modmap = xcb_xkb_get_map_map_modmap_rtrn(&map);
    for (int i = 0; i < reply->totalModMapKeys; ++i)
        if (modmap[i].mods) modifierKeys.insert(modmap[i].keycode);

    Keymap next;
    next.session = session();
    next.group = activeGroup;
    next.minKeycode = reply->minKeyCode;
    next.maxKeycode = reply->maxKeyCode;
    next.keys.resize(size_t(reply->maxKeyCode) - reply->minKeyCode + 1);
    xcb_keycode_t keycode = reply->firstKeySym;
    for (auto it = xcb_xkb_get_map_map_syms_rtrn_iterator(reply, &map); it.rem; xcb_xkb_key_sym_map_next(&it), ++keycode) {
        if (keycode < next.minKeycode || keycode > next.maxKeycode) continue;
        KeySyms& key = next.keys[keycode - next.minKeycode];
        std::copy(std::begin(it.data->kt_index), std::end(it.data->kt_index), key.types);
        key.groupInfo = it.data->groupInfo;
        key.width = it.data->width;
        const xcb_keysym_t* syms = xcb_xkb_key_sym_map_syms(it.data);
        key.syms.assign(syms, syms + it.data->nSyms);
    }
    std::free(reply);

    // A key this agent bound has exactly the shape it writes: four groups of two levels.
    const auto isSpareShape = [](const KeySyms& key) {
        return (key.groupInfo & 0x0f) == groupsPerKey && key.width == 2 && key.syms.size() == levelsPerKey;
    };
    // A spare key bound to a named key carries the same two levels in every group.
    const auto isNamedBinding = [](const KeySyms& key) {
        for (unsigned index = 2; index < levelsPerKey; ++index)
            if (key.syms[index] != key.syms[index % 2]) return false;
        return key.syms[0] != XKB_KEY_NoSymbol;
    };
    for (unsigned code = next.minKeycode; code <= next.maxKeycode; ++code) {
        const KeySyms& key = next.keys[code - next.minKeycode];
        const auto keycode = static_cast<xcb_keycode_t>(code);
        const unsigned groups = key.groupInfo & 0x0f;
        const bool empty = groups == 0 || key.syms.empty();
        if (empty || (taken.count(keycode) && isSpareShape(key))) {
            if (modifierKeys.count(keycode)) continue;
            for (uint8_t index = 0; index < levelsPerKey; ++index)
                next.slots.push_back(makeSlot(keycode, index, empty ? XKB_KEY_NoSymbol : key.syms[index]));
            if (empty) continue;
            if (isNamedBinding(key))
                for (auto& level1 : next.firstLevel) level1.emplace(key.syms[0], keycode);
            for (uint8_t index = 0; index < levelsPerKey; ++index) {
                const char32_t character = xkb_keysym_to_utf32(key.syms[index]);
                if (character != 0)
                    next.characters.emplace(character, Stroke{keycode, (index & 1) != 0, static_cast<uint8_t>(index / 2)});
            }
            continue;
        }
        taken.erase(keycode);  // someone else bound it since
        // The key's level 1 in each group the keyboard may have active: a group the key lacks
        // is wrapped, clamped or redirected into its own as the key says.
        for (unsigned active = 0; active < groupsPerKey; ++active) {
            unsigned own = active;
            if (own >= groups) {
                const unsigned action = key.groupInfo & 0xc0;
                own = action == 0x40 ? groups - 1 : action == 0x80 ? (key.groupInfo >> 4) & 3 : active % groups;
                if (own >= groups) own = 0;
            }
            const size_t at = size_t(own) * key.width;
            if (at < key.syms.size() && key.syms[at] != XKB_KEY_NoSymbol) next.firstLevel[active].emplace(key.syms[at], keycode);
        }
        const uint32_t level1 = key.syms[0];
        const uint32_t level2 = key.width >= 2 && key.syms.size() > 1 ? key.syms[1] : 0;
        const TypeLevels levels = key.types[0] < types.size() ? types[key.types[0]] : TypeLevels{};
        if (!levels.plain) continue;
        for (int level = 0; level < 2 && level < key.width; ++level) {
            if (level == 1 && levels.shiftLevel != 1) continue;
            const char32_t character = xkb_keysym_to_utf32(level == 0 ? level1 : level2);
            // Control characters on the layout's keys are the keys' own (BackSpace, Escape,
            // Delete, Return): typed text never presses them, it binds the character instead.
            if (character == 0 || character < 0x20 || (character >= 0x7f && character < 0xa0)) continue;
            const auto found = next.characters.find(character);
            // The lowest key wins, a key's first level before any upper level.
            if (found == next.characters.end() || (found->second.shift && level == 0))
                next.characters[character] = {keycode, level == 1, 0};
        }
    }
    // A spare level's usage carries over while it holds the same keysym.
    for (size_t i = 0; i < next.slots.size(); ++i) {
        Slot& slot = next.slots[i];
        next.slotAt[slotKey(slot.keycode, slot.index)] = i;
        if (slot.keysym == XKB_KEY_NoSymbol || justBound.count(slotKey(slot.keycode, slot.index))) continue;
        const auto old = keymap.slotAt.find(slotKey(slot.keycode, slot.index));
        if (keymap.session.lock() == next.session.lock() && old != keymap.slotAt.end() &&
            keymap.slots[old->second].keysym == slot.keysym) {
            slot.lastUse = keymap.slots[old->second].lastUse;
        } else {
            // Bound by someone else (an agent before this one), maybe typed just now: counted as
            // typed with the last key sent, and as a keymap change for a slow client.
            slot.lastUse = ++keysSent;
            sent(0, reloadCost);
        }
    }
    justBound.clear();
    keymap = std::move(next);
    return true;
}

// Whether the keyboard changed under the agent: a new keymap (setxkbmap, xmodmap) or a group
// switched by someone else. Set by the connection's reader from the XKB events, which arrive in
// the order the server made the changes. The agent's own changes are told apart by their request:
// a map notification carries the sequence number of the agent's last request the server had
// handled, so those of its own SetMap carry that request's number; the group changes of its own
// group locks and the keyboard notifications of its SetMap name the request that made them.
static std::atomic<bool> changedByOthers{false};
static std::atomic<uint8_t> xkbMajorOpcode{0};
static constexpr size_t ownWritesKept = 64;
static std::atomic<uint16_t> ownWrites[ownWritesKept];
static std::atomic<size_t> ownWriteCount{0};

static void noteOwnWrite(unsigned sequence)
{
    ownWrites[ownWriteCount++ % ownWritesKept] = static_cast<uint16_t>(sequence);
}

static bool ownWrite(uint16_t sequence)
{
    const size_t count = std::min(ownWriteCount.load(), ownWritesKept);
    for (size_t i = 0; i < count; ++i)
        if (ownWrites[i] == sequence) return true;
    return false;
}

static void observeKeyboard(const xcb_generic_event_t* event)
{
    const auto* any = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event);
    switch (any->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
        // The agent's SetMap makes the core keyboard report itself new when its key events came
        // through the XTEST device; a new layout (setxkbmap) comes by another request.
        const auto* keyboard = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
        if (keyboard->requestMajor != xkbMajorOpcode || keyboard->requestMinor != XCB_XKB_SET_MAP)
            changedByOthers = true;
        break;
    }
    case XCB_XKB_MAP_NOTIFY:
        if (!ownWrite(any->sequence)) changedByOthers = true;
        break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        if (!(state->changed & XCB_XKB_STATE_PART_GROUP_STATE)) break;
        if (state->requestMajor != xkbMajorOpcode || state->requestMinor != XCB_XKB_LATCH_LOCK_STATE)
            changedByOthers = true;
        break;
    }
    default:
        break;
    }
}

// The keymap of the current connection, reloaded when the server's mapping changed; null
// without a connection or XKB.
static xcb_connection_t* currentKeymap()
{
    xcb_connection_t* c = connection();
    if (!c) return nullptr;
    const bool fresh = keymap.session.lock() != session();
    if (fresh) {
        taken.clear();
        keymap = Keymap{};
        if (!enableXkb(c)) return nullptr;
        if (const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id)) {
            xkbMajorOpcode = xkb->major_opcode;
            observeEvents(xkb->first_event, observeKeyboard);
        }
        followKeyboard(c);
        readTaken();
    }
    if (takeMappingChange() || fresh || keymap.keys.empty())
        if (!loadKeymap(c)) return nullptr;
    return c;
}

// Writes the keysyms of the spare levels on the given keycodes as one keymap change: one XKB
// SetMap over the range they span, with the keys between them written back as they were. A
// spare keycode whose levels are all free is written without symbols, as it was found.
static bool writeSlots(xcb_connection_t* c, const std::set<xcb_keycode_t>& keycodes, uint8_t type = twoLevelType)
{
    if (keycodes.empty()) return true;
    const xcb_keycode_t first = *keycodes.begin(), last = *keycodes.rbegin();
    std::vector<uint8_t> values;
    uint16_t totalSyms = 0;
    std::set<xcb_keycode_t> bound, cleared;
    const auto append = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        values.insert(values.end(), bytes, bytes + size);
    };
    for (unsigned code = first; code <= last; ++code) {
        const auto keycode = static_cast<xcb_keycode_t>(code);
        xcb_xkb_key_sym_map_t header{};
        std::vector<uint32_t> syms;
        if (keycodes.count(keycode)) {
            for (unsigned index = 0; index < levelsPerKey; ++index)
                syms.push_back(keymap.slots[keymap.slotAt.at(slotKey(keycode, index))].keysym);
            if (std::all_of(syms.begin(), syms.end(), [](uint32_t sym) { return sym == XKB_KEY_NoSymbol; })) {
                syms.clear();
                cleared.insert(keycode);
            } else {
                std::fill(std::begin(header.kt_index), std::end(header.kt_index), type);
                header.groupInfo = groupsPerKey;
                header.width = 2;
                bound.insert(keycode);
            }
        } else {
            const KeySyms& key = keymap.keys[code - keymap.minKeycode];
            std::copy(std::begin(key.types), std::end(key.types), header.kt_index);
            header.groupInfo = key.groupInfo;
            header.width = key.width;
            syms = key.syms;
        }
        header.nSyms = static_cast<uint16_t>(syms.size());
        totalSyms = static_cast<uint16_t>(totalSyms + syms.size());
        append(&header, sizeof header);
        append(syms.data(), syms.size() * sizeof(uint32_t));
    }
    const size_t before = taken.size();
    taken.insert(bound.begin(), bound.end());
    if (taken.size() != before) writeTaken(c);
    const xcb_void_cookie_t write =
        xcb_xkb_set_map_checked(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, keymap.minKeycode,
                                keymap.maxKeycode, 0, 0, first, static_cast<uint8_t>(last - first + 1), totalSyms, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, values.data());
    noteOwnWrite(write.sequence);
    xcb_generic_error_t* error = xcb_request_check(c, write);
    std::free(error);
    if (error) return false;
    size_t erased = 0;
    for (xcb_keycode_t keycode : cleared) {
        erased += taken.erase(keycode);
        namedKeys.erase(keycode);
    }
    if (erased) writeTaken(c);
    return true;
}

static void lockGroup(xcb_connection_t* c, uint8_t group)
{
    xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
}

// Waits until the application typed into (and the one with the focus now, if another) has read
// every key event sent so far, so that every binding may be replaced: by its answer to a ping; for
// one that answers no pings, by its process seen asleep waiting for input; failing both, by the
// time a slow client would need. False when an application did not read its keys in time.
static bool settle(xcb_connection_t* c)
{
    if (keysRead == keysSent) return true;
    const uint64_t sentSoFar = keysSent;
    xcb_flush(c);
    std::vector<FocusClient> clients{typingClient};
    if (const FocusClient now = focusClient(); now != typingClient) clients.push_back(now);
    bool read = true, timed = false;
    for (const FocusClient& client : clients) {
        if (client.window != XCB_WINDOW_NONE && client.answersPing) {
            read = pingAndWait(client.window, answerTime) && read;
        } else {
            // A sign, not a proof: such a client is also given the time a slow one needs, and one
            // not seen asleep is not taken to have stopped.
            waitUntilAsleep(client.window, answerTime);
            timed = true;
        }
    }
    if (timed) std::this_thread::sleep_until(std::max(clientCaughtUp, lastKeySent + quietTime));
    if (!read) return false;
    keysRead = sentSoFar;
    return true;
}

// Binds the keysyms to spare levels in one keymap change, keeping the pinned ones and those
// typed with since the application last read its keys. The levels taken are the free ones
// first, then those bound but not typed with, then the least recently typed; named keys' levels
// are left alone. Binds as many of the keysyms, from the first, as levels can be taken.
static void bindKeysyms(xcb_connection_t* c, std::vector<uint32_t> keysyms, const std::vector<bool>& pinned, uint8_t group)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < keymap.slots.size(); ++i) {
        const Slot& slot = keymap.slots[i];
        if (!pinned[i] && !pending(slot) && !namedKeys.count(slot.keycode)) order.push_back(i);
    }
    const auto rank = [](const Slot& slot) {
        if (slot.keysym == XKB_KEY_NoSymbol) return 0;
        return slot.lastUse == 0 ? 1 : 2;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Slot &x = keymap.slots[a], &y = keymap.slots[b];
        if (rank(x) != rank(y)) return rank(x) < rank(y);
        return x.lastUse < y.lastUse;
    });
    if (keysyms.size() > order.size()) keysyms.resize(order.size());
    if (keysyms.empty()) return;

    std::set<xcb_keycode_t> keycodes;
    for (size_t k = 0; k < keysyms.size(); ++k) {
        Slot& slot = keymap.slots[order[k]];
        slot.keysym = keysyms[k];
        slot.lastUse = 0;
        keycodes.insert(slot.keycode);
        justBound.insert(slotKey(slot.keycode, slot.index));
    }
    if (writeSlots(c, keycodes)) {
        // A client that reloads its keymap on the change may take the keyboard state from the
        // server at that later moment; a state change queued after the change puts it right
        // before the next key arrives.
        lockGroup(c, static_cast<uint8_t>((group + 1) % groupsPerKey));
        lockGroup(c, group);
        sent(0, reloadCost + 2 * eventCost);
    }
    // The change's notification has arrived once the check above returned: reload from it.
    takeMappingChange();
    loadKeymap(c);
}

// Clears the spare levels bound by typed text (and named keys' too when asked) whose keys the
// application has read, in one keymap change.
static void clearSlots(xcb_connection_t* c, bool namedToo)
{
    std::set<xcb_keycode_t> keycodes;
    for (Slot& slot : keymap.slots) {
        if (slot.keysym == XKB_KEY_NoSymbol || pending(slot)) continue;
        if (namedKeys.count(slot.keycode) && !namedToo) continue;
        slot.keysym = XKB_KEY_NoSymbol;
        slot.lastUse = 0;
        keycodes.insert(slot.keycode);
    }
    if (keycodes.empty()) return;
    if (writeSlots(c, keycodes)) sent(0, reloadCost);
    takeMappingChange();
    loadKeymap(c);
}

// The locked group of the keyboard.
static uint8_t currentGroup(xcb_connection_t* c)
{
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    const uint8_t group = state ? state->lockedGroup : 0;
    std::free(state);
    return group;
}

// The spare keycode for a named key: one with no level typed with since the application last
// read its keys, all free if there is one, else the least recently typed.
static std::optional<xcb_keycode_t> namedKeySpare()
{
    std::optional<xcb_keycode_t> chosen;
    std::pair<bool, uint64_t> chosenRank;
    for (size_t i = 0; i + levelsPerKey <= keymap.slots.size(); i += levelsPerKey) {
        bool free = true, usable = true;
        uint64_t lastUse = 0;
        for (size_t k = i; k < i + levelsPerKey; ++k) {
            const Slot& slot = keymap.slots[k];
            free = free && slot.keysym == XKB_KEY_NoSymbol;
            usable = usable && !pending(slot);
            lastUse = std::max(lastUse, slot.lastUse);
        }
        const std::pair<bool, uint64_t> rank{!free, lastUse};
        if (usable && (!chosen || rank < chosenRank)) {
            chosen = keymap.slots[i].keycode;
            chosenRank = rank;
        }
    }
    return chosen;
}

std::optional<xcb_keycode_t> keycodeFor(uint32_t keysym)
{
    xcb_connection_t* c = currentKeymap();
    if (!c) return std::nullopt;
    auto found = keymap.firstLevel[keymap.group].find(keysym);
    if (found != keymap.firstLevel[keymap.group].end()) return found->second;
    // A named key the active layout lacks gets a spare key of its own, in every group, so that
    // it comes out whatever the group: the keysym on the first level and its capital on the
    // second, chosen by Shift or Lock as on a letter key.
    const uint32_t upper = xkb_keysym_to_upper(keysym);
    std::optional<xcb_keycode_t> chosen = namedKeySpare();
    if (!chosen) {
        typingClient = focusClient();
        if (!settle(c)) return std::nullopt;
        chosen = namedKeySpare();
    }
    if (!chosen) return std::nullopt;
    for (unsigned index = 0; index < levelsPerKey; ++index) {
        Slot& slot = keymap.slots[keymap.slotAt.at(slotKey(*chosen, index))];
        slot.keysym = index % 2 ? upper : keysym;
        slot.lastUse = 0;
        justBound.insert(slotKey(*chosen, index));
    }
    if (writeSlots(c, {*chosen}, upper != keysym ? alphabeticType : twoLevelType)) {
        namedKeys.insert(*chosen);
        sent(0, reloadCost);
    }
    takeMappingChange();
    loadKeymap(c);
    found = keymap.firstLevel[keymap.group].find(keysym);
    if (found == keymap.firstLevel[keymap.group].end()) return std::nullopt;
    return found->second;
}

// Counts a key event sent with the keycode: its bindings are in use until the application has
// read it.
static void typedWith(xcb_keycode_t keycode)
{
    sent(1, eventCost);
    for (unsigned index = 0; index < levelsPerKey; ++index) {
        const auto slot = keymap.slotAt.find(slotKey(keycode, index));
        if (slot == keymap.slotAt.end()) break;
        keymap.slots[slot->second].lastUse = keysSent;
    }
}

void fakeKey(xcb_keycode_t keycode, bool down)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typedWith(keycode);
}

void setLockLocked(bool locked)
{
    if (xcb_connection_t* c = currentKeymap())
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, locked ? XCB_MOD_MASK_LOCK : 0, 0, 0, 0,
                                 0, 0);
}

// Where a character is typed, if the keymap has it now.
static std::optional<Stroke> strokeFor(char32_t character)
{
    uint32_t keysym = XKB_KEY_NoSymbol;
    if (character == U'\t') keysym = XKB_KEY_Tab;
    if (character == U'\n' || character == U'\r') keysym = XKB_KEY_Return;
    if (keysym != XKB_KEY_NoSymbol) {
        const auto found = keymap.firstLevel[0].find(keysym);
        if (found == keymap.firstLevel[0].end()) return std::nullopt;
        return Stroke{found->second, false, 0};
    }
    const auto found = keymap.characters.find(character);
    if (found == keymap.characters.end()) return std::nullopt;
    return found->second;
}

// Binds, in one keymap change, the character at start and the other missing characters that
// follow it, to as many spare levels as can be taken, keeping the bindings of the characters
// among them that are bound already.
static void bindAhead(xcb_connection_t* c, std::u32string_view characters, size_t start, uint8_t group)
{
    std::vector<bool> pinned(keymap.slots.size());
    size_t free = 0;
    for (const Slot& slot : keymap.slots) free += !pending(slot) && !namedKeys.count(slot.keycode);
    std::vector<uint32_t> keysyms;
    for (size_t i = start; i < characters.size() && keysyms.size() < free; ++i) {
        const char32_t character = characters[i];
        if (character == 0) continue;
        if (const auto stroke = strokeFor(character)) {
            const auto slot = keymap.slotAt.find(slotKey(*stroke));
            if (slot != keymap.slotAt.end() && !pinned[slot->second]) {
                pinned[slot->second] = true;
                const Slot& kept = keymap.slots[slot->second];
                if (!pending(kept) && !namedKeys.count(kept.keycode)) --free;
            }
            continue;
        }
        uint32_t keysym = keysymOfCharacter(character);
        if (character == U'\t') keysym = XKB_KEY_Tab;
        if (character == U'\n' || character == U'\r') keysym = XKB_KEY_Return;
        if (std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end()) continue;
        keysyms.push_back(keysym);
    }
    bindKeysyms(c, std::move(keysyms), pinned, group);
}

// Reads what the server has sent up to now, so that the keyboard changes made before are known.
static bool keyboardChangedByOthers(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    connection();
    return changedByOthers;
}

std::optional<std::string> typeCharacters(std::u32string_view characters)
{
    // Everything the server reported before is read, and the keymap read after it: only later
    // changes count.
    if (xcb_connection_t* c = connection()) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_connection_t* c = currentKeymap();
    if (!c) return "the keyboard map could not be read";
    changedByOthers = false;
    typingClient = focusClient();
    // Characters of the layout are on its first group; spare keys use all four. The group in
    // force is put back at the end.
    const uint8_t originalGroup = currentGroup(c);
    uint8_t group = originalGroup;
    const auto setGroup = [&](uint8_t wanted) {
        if (group == wanted) return;
        lockGroup(c, wanted);
        sent(0, eventCost);
        group = wanted;
    };
    const auto shiftKey = keymap.firstLevel[0].find(XKB_KEY_Shift_L);
    std::optional<xcb_keycode_t> shift;
    if (shiftKey != keymap.firstLevel[0].end()) shift = shiftKey->second;
    bool shifted = false;
    const auto setShift = [&](bool down) {
        if (shifted == down || !shift) return;
        fakeKey(*shift, down);
        shifted = down;
    };
    std::optional<std::string> failure;
    bool spares = false;
    for (size_t i = 0; i < characters.size() && !failure; ++i) {
        if (characters[i] == 0) continue;
        auto stroke = strokeFor(characters[i]);
        if (!stroke) {
            setShift(false);
            setGroup(originalGroup);
            bindAhead(c, characters, i, originalGroup);
            stroke = strokeFor(characters[i]);
            if (!stroke) {
                // Every spare level was typed with: once the application has read those keys,
                // all of them can be bound again.
                if (!settle(c)) {
                    failure = keysNotRead;
                    break;
                }
                bindAhead(c, characters, i, originalGroup);
                stroke = strokeFor(characters[i]);
            }
            if (!stroke) failure = noSpareKey;
        }
        if (changedByOthers) failure = layoutChanged;
        if (failure) break;
        if (stroke->shift && !shift) {
            failure = "the keyboard layout has no Shift key";
            break;
        }
        spares = spares || keymap.slotAt.count(slotKey(*stroke));
        setGroup(stroke->group);
        setShift(stroke->shift);
        xcb_test_fake_input(c, XCB_KEY_PRESS, stroke->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        typedWith(stroke->keycode);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, stroke->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        typedWith(stroke->keycode);
    }
    setShift(false);
    setGroup(originalGroup);
    // Done once the application has read the keys (an application that cannot say so is waited
    // for only when spare keys were typed with, which must be cleared): only then is it known that
    // no keyboard change came before it read them, and only then may the bindings go.
    if ((spares || typingClient.answersPing) && failure != keysNotRead) {
        if (!settle(c)) return failure.value_or(keysNotRead);
        clearSlots(c, false);
    }
    if (keyboardChangedByOthers(c)) return layoutChanged;
    return failure;
}

void clearSpareKeys()
{
    xcb_connection_t* c = currentKeymap();
    if (!c) return;
    typingClient = focusClient();
    // An application that stopped reading would read its last keys wrong: at the end, a typed
    // character left readable by every client weighs more.
    if (!settle(c)) keysRead = keysSent;
    clearSlots(c, true);
    xcb_flush(c);
}

}  // namespace x11
