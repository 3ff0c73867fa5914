#include "platform/x11/keyboard.h"

#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

// xcb's XKB header names a struct field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace x11 {

using Clock = std::chrono::steady_clock;

// A client looks a keysym up in the keymap it holds when it handles the key event, and fetches a
// new keymap when it handles the change's notification, from the server as it is by then. So a
// keycode that was typed is bound to another character only once a client has had time to
// handle the keys typed with the old binding, even one that lags behind the events sent: the
// time such a client takes is modelled as a cost per event and per keymap change, well above
// what a test client built with sanitizers needs.
static constexpr auto eventCost = std::chrono::microseconds(500);
static constexpr auto reloadCost = std::chrono::milliseconds(50);
// Bindings found on the server were perhaps typed just before this agent started.
static constexpr auto foreignBindingCost = std::chrono::milliseconds(500);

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
    bool typed = false;                  // typed since it was bound
    Clock::time_point handledBy;  // when a slow client has handled its last key
    uint64_t typedAtChange = 0;  // the number of keymap changes made when it was last typed
};

struct Keymap {
    uint64_t generation = 0;
    uint8_t minKeycode = 0, maxKeycode = 0;
    std::vector<KeySyms> keys;  // indexed by keycode − minKeycode
    std::unordered_map<char32_t, Stroke> characters;
    // Per keyboard group: keysym → lowest keycode with it at level 1 when that group is active.
    std::unordered_map<uint32_t, xcb_keycode_t> firstLevel[groupsPerKey];
    uint8_t group = 0;  // the keyboard's active group when the keymap was read
    std::vector<Slot> slots;
    std::unordered_map<unsigned, size_t> slotAt;  // keycode × 8 + slot index → index into slots
};

// The keycodes this agent (or an earlier one on this server) took as spares.
static std::set<xcb_keycode_t> taken;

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
static uint64_t keymapChanges = 1;
// When a slow client will have handled every event sent so far.
static Clock::time_point clientCaughtUp;

static void sent(Clock::duration cost)
{
    clientCaughtUp = std::max(clientCaughtUp, Clock::now()) + cost;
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
    next.generation = generation();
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
        if (keymap.generation == next.generation && old != keymap.slotAt.end() &&
            keymap.slots[old->second].keysym == slot.keysym) {
            const Slot& before = keymap.slots[old->second];
            slot.typed = before.typed;
            slot.handledBy = before.handledBy;
            slot.typedAtChange = before.typedAtChange;
        } else {
            // Bound by someone else, maybe typed just now: replaced only after the settling time.
            slot.typed = true;
            slot.handledBy = Clock::now() + foreignBindingCost;
            slot.typedAtChange = 0;
        }
    }
    justBound.clear();
    keymap = std::move(next);
    return true;
}

// The keymap of the current connection, reloaded when the server's mapping changed; null
// without a connection or XKB.
static xcb_connection_t* currentKeymap()
{
    xcb_connection_t* c = connection();
    if (!c) return nullptr;
    const bool fresh = keymap.generation != generation();
    if (fresh) {
        taken.clear();
        keymap = Keymap{};
        if (!enableXkb(c)) return nullptr;
        followKeyboard(c);
        readTaken();
    }
    if (takeMappingChange() || fresh || keymap.keys.empty())
        if (!loadKeymap(c)) return nullptr;
    return c;
}

// Writes the keysyms of the spare levels on the given keycodes as one keymap change: one XKB
// SetMap over the range they span, with the keys between them written back as they were.
static bool writeSlots(xcb_connection_t* c, const std::set<xcb_keycode_t>& keycodes, uint8_t type = twoLevelType)
{
    if (keycodes.empty()) return true;
    const xcb_keycode_t first = *keycodes.begin(), last = *keycodes.rbegin();
    std::vector<uint8_t> values;
    uint16_t totalSyms = 0;
    const auto append = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        values.insert(values.end(), bytes, bytes + size);
    };
    for (unsigned code = first; code <= last; ++code) {
        xcb_xkb_key_sym_map_t header{};
        std::vector<uint32_t> syms;
        if (keycodes.count(static_cast<xcb_keycode_t>(code))) {
            std::fill(std::begin(header.kt_index), std::end(header.kt_index), type);
            header.groupInfo = groupsPerKey;
            header.width = 2;
            for (unsigned index = 0; index < levelsPerKey; ++index)
                syms.push_back(keymap.slots[keymap.slotAt.at(slotKey(static_cast<xcb_keycode_t>(code), index))].keysym);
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
    taken.insert(keycodes.begin(), keycodes.end());
    if (taken.size() != before) writeTaken(c);
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_xkb_set_map_checked(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, keymap.minKeycode,
                                   keymap.maxKeycode, 0, 0, first, static_cast<uint8_t>(last - first + 1), totalSyms,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, values.data()));
    std::free(error);
    return error == nullptr;
}

static void lockGroup(xcb_connection_t* c, uint8_t group)
{
    xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
}

// Binds the keysyms to spare levels in one keymap change, keeping the pinned ones. The levels
// replaced are the free ones first, then those not typed since the last change, then the least
// recently typed; a binding that was typed is replaced only once clients had time to handle
// its keys.
static void bindKeysyms(xcb_connection_t* c, std::vector<uint32_t> keysyms, const std::vector<bool>& pinned, uint8_t group)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < keymap.slots.size(); ++i)
        if (!pinned[i]) order.push_back(i);
    const auto rank = [](const Slot& slot) {
        if (slot.keysym == XKB_KEY_NoSymbol || !slot.typed) return 0;
        return slot.typedAtChange < keymapChanges ? 1 : 2;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Slot &x = keymap.slots[a], &y = keymap.slots[b];
        if (rank(x) != rank(y)) return rank(x) < rank(y);
        return x.handledBy < y.handledBy;
    });
    // Levels typed since the last change are replaced only when nothing else is left: the keys
    // typed with them may still be waiting in a client's queue.
    const auto cool = static_cast<size_t>(
        std::count_if(order.begin(), order.end(), [&](size_t i) { return rank(keymap.slots[i]) < 2; }));
    if (keysyms.size() > std::max<size_t>(cool, 1)) keysyms.resize(std::max<size_t>(cool, 1));
    if (keysyms.size() > order.size()) keysyms.resize(order.size());
    if (keysyms.empty()) return;

    std::optional<Clock::time_point> handledBy;
    std::set<xcb_keycode_t> keycodes;
    for (size_t k = 0; k < keysyms.size(); ++k) {
        Slot& slot = keymap.slots[order[k]];
        if (slot.keysym != XKB_KEY_NoSymbol && slot.typed)
            handledBy = std::max(handledBy.value_or(slot.handledBy), slot.handledBy);
        slot.keysym = keysyms[k];
        slot.typed = false;
        keycodes.insert(slot.keycode);
        justBound.insert(slotKey(slot.keycode, slot.index));
    }
    if (handledBy) std::this_thread::sleep_until(*handledBy);
    if (writeSlots(c, keycodes)) {
        ++keymapChanges;
        // A client that reloads its keymap on the change may take the keyboard state from the
        // server at that later moment; a state change queued after the change puts it right
        // before the next key arrives.
        lockGroup(c, static_cast<uint8_t>((group + 1) % groupsPerKey));
        lockGroup(c, group);
        sent(reloadCost + 2 * eventCost);
    }
    // The change's notification has arrived once the check above returned: reload from it.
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

std::optional<xcb_keycode_t> keycodeFor(uint32_t keysym)
{
    xcb_connection_t* c = currentKeymap();
    if (!c) return std::nullopt;
    auto found = keymap.firstLevel[keymap.group].find(keysym);
    if (found != keymap.firstLevel[keymap.group].end()) return found->second;
    // A named key the active layout lacks gets a spare key of its own, in every group, so that
    // it comes out whatever the group: the keysym on the first level and its capital on the
    // second, chosen by Shift or Lock as on a letter key. The key least recently typed is taken.
    const uint32_t upper = xkb_keysym_to_upper(keysym);
    std::optional<xcb_keycode_t> chosen;
    Clock::time_point chosenHandledBy;
    for (size_t i = 0; i < keymap.slots.size(); i += levelsPerKey) {
        Clock::time_point handledBy;
        for (size_t k = i; k < i + levelsPerKey; ++k)
            if (keymap.slots[k].typed) handledBy = std::max(handledBy, keymap.slots[k].handledBy);
        if (!chosen || handledBy < chosenHandledBy) {
            chosen = keymap.slots[i].keycode;
            chosenHandledBy = handledBy;
        }
    }
    if (!chosen) return std::nullopt;
    std::this_thread::sleep_until(chosenHandledBy);
    for (unsigned index = 0; index < levelsPerKey; ++index) {
        Slot& slot = keymap.slots[keymap.slotAt.at(slotKey(*chosen, index))];
        slot.keysym = index % 2 ? upper : keysym;
        slot.typed = false;
        justBound.insert(slotKey(*chosen, index));
    }
    if (writeSlots(c, {*chosen}, upper != keysym ? alphabeticType : twoLevelType)) ++keymapChanges;
    takeMappingChange();
    loadKeymap(c);
    found = keymap.firstLevel[keymap.group].find(keysym);
    if (found == keymap.firstLevel[keymap.group].end()) return std::nullopt;
    return found->second;
}

void fakeKey(xcb_keycode_t keycode, bool down)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sent(eventCost);
    // A named key on a spare keycode stays bound until clients have handled it.
    for (unsigned index = 0; index < levelsPerKey; ++index) {
        const auto slot = keymap.slotAt.find(slotKey(keycode, index));
        if (slot == keymap.slotAt.end()) break;
        keymap.slots[slot->second].typed = true;
        keymap.slots[slot->second].handledBy = clientCaughtUp;
        keymap.slots[slot->second].typedAtChange = keymapChanges;
    }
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
// follow it: up to half the spare levels, so that the bindings typed just before stay in place
// while clients catch up with them.
static void bindAhead(xcb_connection_t* c, std::u32string_view characters, size_t start, uint8_t group)
{
    const size_t batch = std::max<size_t>(1, keymap.slots.size() / 2);
    std::vector<bool> pinned(keymap.slots.size());
    size_t pinnedCount = 0;
    std::vector<uint32_t> keysyms;
    for (size_t i = start; i < characters.size() && keysyms.size() < batch; ++i) {
        const char32_t character = characters[i];
        if (character == 0) continue;
        if (const auto stroke = strokeFor(character)) {
            const auto slot = keymap.slotAt.find(slotKey(*stroke));
            if (slot != keymap.slotAt.end() && !pinned[slot->second]) {
                pinned[slot->second] = true;
                ++pinnedCount;
            }
            continue;
        }
        uint32_t keysym = keysymOfCharacter(character);
        if (character == U'\t') keysym = XKB_KEY_Tab;
        if (character == U'\n' || character == U'\r') keysym = XKB_KEY_Return;
        if (std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end()) continue;
        if (pinnedCount + keysyms.size() >= keymap.slots.size()) break;
        keysyms.push_back(keysym);
    }
    bindKeysyms(c, std::move(keysyms), pinned, group);
}

void typeCharacters(std::u32string_view characters)
{
    xcb_connection_t* c = currentKeymap();
    if (!c) return;
    // Characters of the layout are on its first group; spare keys use all four. The group in
    // force is put back at the end.
    const uint8_t originalGroup = currentGroup(c);
    uint8_t group = originalGroup;
    const auto setGroup = [&](uint8_t wanted) {
        if (group == wanted) return;
        lockGroup(c, wanted);
        sent(eventCost);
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
    for (size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == 0) continue;
        auto stroke = strokeFor(characters[i]);
        if (!stroke) {
            setShift(false);
            setGroup(originalGroup);
            bindAhead(c, characters, i, originalGroup);
            stroke = strokeFor(characters[i]);
            if (!stroke) continue;
        }
        if (stroke->shift && !shift) continue;
        setGroup(stroke->group);
        setShift(stroke->shift);
        xcb_test_fake_input(c, XCB_KEY_PRESS, stroke->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, stroke->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sent(2 * eventCost);
        const auto slot = keymap.slotAt.find(slotKey(*stroke));
        if (slot != keymap.slotAt.end()) {
            Slot& used = keymap.slots[slot->second];
            used.typed = true;
            used.handledBy = clientCaughtUp;
            used.typedAtChange = keymapChanges;
        }
    }
    setShift(false);
    setGroup(originalGroup);
}

}  // namespace x11
