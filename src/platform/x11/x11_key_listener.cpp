#include "platform/x11/x11_key_listener.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xkb_key_index.h"

namespace qn {

// Everything the listener thread works with; made on the caller's thread so that failures surface at start.
// The worker reads through it too (between_steps), never at the same time as the thread: `reading` decides.
struct X11KeyListener::Session {
    // Closed by the thread as it ends (close_display()): after a lost connection Xlib can be closed only there.
    std::optional<X11Connection> connection;
    std::optional<X11Keyboard> keyboard;
    xcb_connection_t* xcb = nullptr;  // the connection's own, for its events
    std::shared_ptr<OwnInputLog> own_input;
    std::shared_ptr<HeldInput> held;
    std::shared_ptr<TakenKeys> taken;
    // The key combinations grabbed now (sorted), their keycodes, and the keymap, layout and own modifiers they were
    // found for.
    struct Grab {
        unsigned keycode = 0;
        std::uint16_t modifiers = 0;
        auto operator<=>(const Grab&) const = default;
    };
    std::vector<Grab> grabbed;
    std::bitset<256> grabbed_keycodes;
    std::array<std::vector<unsigned>, 8> modifier_keycodes{};
    std::uint16_t num_lock_mask = 0;
    std::uint16_t grabbed_own_mods = 0;
    bool mapping_read = false;
    // The keys that another client holds, as last reported, and whether that changed since (told outside
    // `reading`).
    std::vector<std::string> not_taken;
    bool not_taken_changed = false;
    unsigned grabbed_generation = 0;
    xkb_layout_index_t grabbed_layout = 0;
    // For reading a key with the person's modifiers only: the modifiers each keycode sets, for the keymap of
    // `person_generation`, and a state to read it in.
    std::array<xkb_mod_mask_t, 256> key_mods{};
    unsigned person_generation = 0;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> person{nullptr, &xkb_state_unref};
    int xi_opcode = 0;
    std::vector<int> xtest_ids;
    // Keys now down, to tell a held key's auto-repeat from a new press. Only the present state is kept.
    std::bitset<256> down;
    GlobalKeyListener::Callback callback;
    GlobalKeyListener::NotTakenCallback on_not_taken;
    int wake_fd = -1;  // wakes the thread: to end, or to read again itself
    std::atomic<bool> ending{false};

    std::mutex reading;
    // Under `reading`: the worker's pace as it last said, and whether the thread has left the reading to it.
    bool worker_fast = false;
    bool worker_reads = false;

    Session(const char* name, std::shared_ptr<OwnInputLog> own, std::shared_ptr<HeldInput> held_input,
            std::shared_ptr<TakenKeys> taken_keys)
        : connection(std::in_place, name),
          xcb(XGetXCBConnection(connection->display())),
          own_input(std::move(own)),
          held(std::move(held_input)),
          taken(std::move(taken_keys)) {
        // Events are read through xcb, as they come off the wire: Xlib would copy each key event twice and
        // allocate for it, at every one of the program's own keys. X errors then arrive with the events too.
        XSetEventQueueOwner(connection->display(), XCBOwnsEventQueue);
        keyboard.emplace(connection->display());
        Display* display = connection->display();
        int event = 0, error = 0;
        if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) {
            throw PlatformError("The X server has no XInput extension, which Quarnello NEON needs to hear keys.");
        }
        // Announcing 2.2 gets raw events even while another client grabs the keyboard (2.0 clients do not).
        int major = 2, minor = 2;
        if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
            throw PlatformError("The X server's XInput is older than 2.0; Quarnello NEON needs XInput 2 to hear keys.");
        }
        unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask_bits, XI_RawKeyPress);
        XISetMask(mask_bits, XI_RawKeyRelease);
        // Master devices only: with every device selected, each key arrives twice (slave and master), and a
        // start key would start and stop at once.
        // Devices come and go (a new master brings XTEST devices of its own); the list of those is kept fresh.
        unsigned char hierarchy_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchy_bits, XI_HierarchyChanged);
        XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits},
                                {XIAllDevices, static_cast<int>(sizeof hierarchy_bits), hierarchy_bits}};
        XISelectEvents(display, DefaultRootWindow(display), masks, 2);
        xtest_ids = xtest_device_ids(display);
        XSync(display, False);
        drain();
        if (connection->take_error() != 0) {
            throw PlatformError("The X server refused to report key presses to Quarnello NEON.");
        }
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd < 0) {
            throw PlatformError("The key listener could not start: " + std::generic_category().message(errno));
        }
    }
    ~Session() {
        if (wake_fd >= 0) close(wake_fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_fd, &one, sizeof one);
    }
    // Under `reading`, after the thread's read: the reading goes to the worker while its steps are fast and the
    // read found only our own keys. A person's key makes the thread read again itself.
    bool leave_to_worker() { return worker_reads = own_only && worker_fast; }
    // The worker between its steps: says its pace, and reads if the reading is its own. When its steps slow down or
    // a read fails it hands the reading back and wakes the thread (which then meets any failure itself).
    void worker_looks_in(bool fast) {
        std::lock_guard lock(reading);
        worker_fast = fast;
        if (!worker_reads) return;
        bool go_on = fast;
        try {
            go_on = go_on && drain();
        } catch (...) {
            go_on = false;
        }
        if (!go_on) {
            worker_reads = false;
            wake();
        }
    }
    // The thread's last act.
    void close_display() {
        std::lock_guard lock(reading);
        worker_reads = false;
        keyboard.reset();
        connection.reset();
    }
    // Clears a wake; true when it asked the thread to end.
    bool take_wake() const {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = read(wake_fd, &count, sizeof count);
        return ending.load();
    }

    // The server's state, less the modifiers that only keys the program holds set (a person who holds the same
    // modifier keeps it). Locks and the layout stay as they are: those are the person's.
    xkb_state* person_state() {
        xkb_state* server = keyboard->state();
        if (!held) return server;
        if (!person || person_generation != keyboard->generation()) {
            person.reset(xkb_state_new(keyboard->keymap()));
            if (!person) return server;
            person_generation = keyboard->generation();
            for (unsigned kc = 8; kc < key_mods.size(); ++kc) {
                xkb_state_update_key(person.get(), kc, XKB_KEY_DOWN);
                key_mods[kc] = xkb_state_serialize_mods(person.get(), XKB_STATE_MODS_DEPRESSED);
                xkb_state_update_key(person.get(), kc, XKB_KEY_UP);
            }
        }
        xkb_mod_mask_t own = 0, persons = 0;
        for (unsigned kc = 8; kc < key_mods.size(); ++kc) {
            if (key_mods[kc] == 0) continue;
            if (down.test(kc)) {
                persons |= key_mods[kc];
            } else if (held->key_down(kc)) {
                own |= key_mods[kc];
            }
        }
        own &= ~persons;
        const xkb_mod_mask_t depressed = xkb_state_serialize_mods(server, XKB_STATE_MODS_DEPRESSED);
        if ((depressed & own) == 0) return server;
        xkb_state_update_mask(person.get(), depressed & ~own, xkb_state_serialize_mods(server, XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED),
                              xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_DEPRESSED),
                              xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LATCHED),
                              xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LOCKED));
        return person.get();
    }

    GlobalKeyEvent key_event(unsigned keycode) {
        xkb_state* state = person_state();
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
        std::string typed;
        if (sym != XKB_KEY_NoSymbol) {
            // From the keysym rather than xkb_state_key_get_utf8: Control would turn "a" into a control code.
            char buffer[8] = {};
            if (xkb_keysym_to_utf8(sym, buffer, sizeof buffer) > 0) typed = buffer;
        } else {
            char buffer[16] = {};
            xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
            typed = buffer;
        }
        if (auto character = character_key_text(typed)) {
            return GlobalKeyEvent{GlobalKeyEvent::Kind::character, *character, {}};
        }
        // Named by the key's unshifted keysym, so Shift+F6 is still "f6".
        xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
        const xkb_keysym_t* syms = nullptr;
        if (layout != XKB_LAYOUT_INVALID &&
            xkb_keymap_key_get_syms_by_level(keyboard->keymap(), keycode, layout, 0, &syms) == 1) {
            if (const KeyName* key = find_key_by_keysym(syms[0])) {
                return GlobalKeyEvent{GlobalKeyEvent::Kind::special, {}, std::string(key->name)};
            }
        }
        if (sym != XKB_KEY_NoSymbol) {
            if (const KeyName* key = find_key_by_keysym(sym)) {
                return GlobalKeyEvent{GlobalKeyEvent::Kind::special, {}, std::string(key->name)};
            }
        }
        // A key that types nothing and has no name (a dead key, a media key): a character key without one.
        return GlobalKeyEvent{GlobalKeyEvent::Kind::character, {}, {}};
    }

    // Injected, and noted by our synthesizer: a person's keys from a keyboard, or from xdotool, are not.
    bool is_own(std::optional<int> source_id, unsigned keycode, bool press) const {
        if (!own_input) return false;
        if (source_id && std::find(xtest_ids.begin(), xtest_ids.end(), *source_id) == xtest_ids.end()) {
            return false;
        }
        return own_input->take(OwnInputLog::Reader::listener, OwnInputLog::Kind::key, keycode, press);
    }

    // The core modifier masks of CapsLock and NumLock, and the keycodes of each of the eight core modifiers, from
    // the server's modifier mapping (read again with the keymap).
    void read_modifier_mapping() {
        modifier_keycodes.fill({});
        num_lock_mask = 0;
        const std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
            xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr), &std::free);
        if (!reply) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int per = reply->keycodes_per_modifier;
        xkb_keymap* keymap = keyboard->keymap();
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t kc = codes[mod * per + i];
                if (kc == 0) continue;
                modifier_keycodes[mod].push_back(kc);
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms) == 1 && syms[0] == XKB_KEY_Num_Lock) {
                    num_lock_mask = static_cast<std::uint16_t>(1U << mod);
                }
            }
        }
    }
    // The core modifiers that keys the program holds set now (and the person does not hold too).
    std::uint16_t own_modifiers() const {
        if (!held) return 0;
        std::uint16_t mask = 0;
        for (int mod = 0; mod < 8; ++mod) {
            for (unsigned kc : modifier_keycodes[mod]) {
                if (held->key_down(kc) && !down.test(kc)) mask |= static_cast<std::uint16_t>(1U << mod);
            }
        }
        return mask;
    }

    // Under `reading`: grabs what is to be taken now, and lets go of what is not. As desktop shortcut daemons do,
    // each key is grabbed in its plain form with each combination of the locks, and with the modifiers the program
    // holds itself (a Key Holder's Shift), one combination at a time: a grab with any modifier is refused whole
    // when another client holds one combination of the key (a window manager's Alt+F10). The grabs are
    // synchronous for the keyboard: from a taken key's press until this connection lets the grab go (ungrab_taken),
    // nothing the program sends goes to the grab; it waits, and then goes where the focus is.
    void update_grabs() {
        const xkb_layout_index_t layout = xkb_state_serialize_layout(keyboard->state(), XKB_STATE_LAYOUT_EFFECTIVE);
        const bool changed = taken->changed.exchange(false);
        const bool new_keymap = grabbed_generation != keyboard->generation() || !mapping_read;
        if (new_keymap) {
            read_modifier_mapping();
            mapping_read = true;
        }
        const std::uint16_t own_mods = own_modifiers();
        if (!changed && !new_keymap && grabbed_layout == layout && grabbed_own_mods == own_mods) return;
        grabbed_generation = keyboard->generation();
        grabbed_layout = layout;
        grabbed_own_mods = own_mods;
        std::vector<std::string> texts;
        std::uint64_t asked = 0;
        {
            std::lock_guard lock(taken->mutex);
            texts = taken->texts;
            asked = taken->asked;
        }
        std::vector<std::uint16_t> masks;
        for (const std::uint16_t extra : {std::uint16_t{0}, own_mods}) {
            for (const std::uint16_t locks : {0U, static_cast<unsigned>(XCB_MOD_MASK_LOCK), unsigned{num_lock_mask},
                                              XCB_MOD_MASK_LOCK | unsigned{num_lock_mask}}) {
                masks.push_back(static_cast<std::uint16_t>(extra | locks));
            }
        }
        std::sort(masks.begin(), masks.end());
        masks.erase(std::unique(masks.begin(), masks.end()), masks.end());

        std::vector<Grab> wanted;
        std::vector<std::pair<std::string, unsigned>> keycodes_of;  // each text with the keycodes that type it
        xkb_keymap* keymap = keyboard->keymap();
        for (const std::string& text : texts) {
            std::uint32_t keysym = 0;
            try {
                keysym = keysym_for_key_text(text);
            } catch (const InputError&) {
                continue;
            }
            // The keys that type it unshifted: a character of a higher level ("!") would take its plain one ("1")
            // too; such a key is only heard.
            for (unsigned kc = 8; kc < 256; ++kc) {
                const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
                if (layouts == 0) continue;
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, kc, layout < layouts ? layout : 0, 0, &syms) == 1 &&
                    syms[0] == keysym) {
                    for (std::uint16_t mask : masks) wanted.push_back(Grab{kc, mask});
                    keycodes_of.emplace_back(text, kc);
                }
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
        std::vector<Grab> now;
        for (const Grab& grab : grabbed) {
            if (std::binary_search(wanted.begin(), wanted.end(), grab)) {
                now.push_back(grab);
            } else {
                xcb_ungrab_key(xcb, static_cast<xcb_keycode_t>(grab.keycode), root, grab.modifiers);
            }
        }
        // All asked at once, then every answer: one round trip, not one per combination.
        std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
        for (const Grab& grab : wanted) {
            if (std::binary_search(grabbed.begin(), grabbed.end(), grab)) continue;
            requests.emplace_back(
                grab, xcb_grab_key_checked(xcb, 0, root, grab.modifiers, static_cast<xcb_keycode_t>(grab.keycode),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        }
        for (const auto& [grab, cookie] : requests) {
            // Refused: another client holds this combination; it reaches that client, and the key is still heard.
            const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(xcb, cookie),
                                                                                   &std::free);
            if (!error) now.push_back(grab);
        }
        std::sort(now.begin(), now.end());
        grabbed = std::move(now);
        grabbed_keycodes.reset();
        for (const Grab& grab : grabbed) grabbed_keycodes.set(grab.keycode);
        xcb_flush(xcb);
        // Told: the keys whose plain form another client holds. A taken combination with a modifier is the other
        // client's business.
        std::vector<std::string> refused;
        for (const auto& [text, kc] : keycodes_of) {
            if (!std::binary_search(grabbed.begin(), grabbed.end(), Grab{kc, 0}) &&
                std::find(refused.begin(), refused.end(), text) == refused.end()) {
                refused.push_back(text);
            }
        }
        if (refused != not_taken) {
            not_taken = std::move(refused);
            not_taken_changed = true;
        }
        {
            std::lock_guard lock(taken->mutex);
            taken->grabbed = std::max(taken->grabbed, asked);
        }
        taken->done.notify_all();
    }
    // A press of a taken key: its grab has frozen the keyboard for this connection. Letting the grab go at once
    // sends the events held back meanwhile (the program's own) where the focus is, and the release is heard raw.
    // A held key's auto-repeat takes the grab again at each repeat.
    void ungrab_taken(unsigned keycode) {
        if (keycode >= grabbed_keycodes.size() || !grabbed_keycodes.test(keycode)) return;
        xcb_ungrab_keyboard(xcb, XCB_CURRENT_TIME);
        xcb_flush(xcb);
    }

    // Under `reading`. Returns false when the connection is gone.
    bool drain() {
        own_only = true;
        bool any = false;
        // One read of the socket, then what it brought (and what a round trip may have queued meanwhile); asking
        // to read again at the end would cost a system call that finds nothing. Whatever comes later wakes the
        // thread's poll, or waits for the worker's next read.
        bool read = false;
        while (!connection->dead()) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                read ? xcb_poll_for_queued_event(xcb) : xcb_poll_for_event(xcb), &std::free);
            read = true;
            if (!event) {
                if (xcb_connection_has_error(xcb) != 0) connection->on_dead();
                break;
            }
            any = handle(*event) || any;
        }
        own_only = own_only && any;
        return !connection->dead();
    }
    // Under `reading`: the events already read off the socket and queued (by a round trip of our own).
    void drain_queued() {
        bool any = false;
        bool own = true;
        std::swap(own, own_only);  // key_seen() clears own_only at a person's key
        while (!connection->dead()) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_queued_event(xcb),
                                                                             &std::free);
            if (!event) break;
            any = handle(*event) || any;
        }
        own_only = any ? own && own_only : own;
    }
    // Returns true for a key event.
    bool handle(const xcb_generic_event_t& event) {
        const int type = event.response_type & 0x7F;
        if (type == 0) {
            connection->on_error(reinterpret_cast<const xcb_generic_error_t&>(event).error_code);
            return false;
        }
        if (keyboard->handle_event(event)) return false;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            // While one of our grabs is active (a taken key is down), the server hands this connection core events
            // in place of raw ones, for every key. A taken key's own press came raw, before its grab began.
            const auto& core = reinterpret_cast<const xcb_key_press_event_t&>(event);
            const bool press = type == XCB_KEY_PRESS;
            if (press && grabbed_keycodes.test(core.detail)) {
                ungrab_taken(core.detail);
                return true;
            }
            return key_seen(core.detail, press, std::nullopt, false);
        }
        if (type != XCB_GE_GENERIC) return false;
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension != xi_opcode) return false;
        if (generic.event_type == XCB_INPUT_HIERARCHY) {
            xtest_ids = xtest_device_ids(connection->display());
            return false;
        }
        const bool press = generic.event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (!press && generic.event_type != XCB_INPUT_RAW_KEY_RELEASE) return false;
        // Press and release share one layout; the fields read here lie within the event's fixed 32 bytes.
        const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
        if (press) ungrab_taken(raw.detail & 0xFF);
        return key_seen(raw.detail & 0xFF, press, raw.sourceid,
                        (raw.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0);
    }
    // A key event from device `source` (none known for a core event, which may be anyone's). Returns true.
    bool key_seen(unsigned keycode, bool press, std::optional<int> source, bool repeat) {
        if (is_own(source, keycode, press)) {
            // Nothing more for our own keys: no look-up, no post, and the key state stays the person's.
            return true;
        }
        own_only = false;
        if (!press) {
            down.reset(keycode);
        } else if (!repeat && !down.test(keycode)) {
            down.set(keycode);
            try {
                if (callback) callback(key_event(keycode));
            } catch (...) {
                // One key press lost; the listener goes on.
            }
        }
        return true;
    }
    // Whether the last drain found key events and all of them were ours.
    bool own_only = false;
};

namespace {

constexpr int OWN_BATCH_MS = 5;
constexpr int WORKER_HELD_UP_MS = 200;
constexpr const char* KEYS_LOST = " Global start and stop keys no longer work; START and STOPP still do.";

// Returns why the thread ends by itself, or nothing when it was asked to end.
std::optional<std::string> listen_until_end(X11KeyListener::Session& session) {
    pollfd fds[2] = {{ConnectionNumber(session.connection->display()), POLLIN, 0}, {session.wake_fd, POLLIN, 0}};
    pollfd wake{session.wake_fd, POLLIN, 0};
    try {
        {
            // The modifier table of the person's state, made now rather than at the first key: a start key's
            // press should not wait for it.
            std::lock_guard lock(session.reading);
            session.person_state();
        }
        for (;;) {
            // What the thread does after this read: wait for the next events, let our own keys gather for a
            // batch, or sleep while the worker reads.
            enum class Next { events, own_batch, worker_reads } next = Next::events;
            std::optional<std::vector<std::string>> not_taken;
            {
                std::lock_guard lock(session.reading);
                if (!session.drain()) break;
                session.update_grabs();
                // The grabs' round trips read the socket too: what came meanwhile waits in the queue, where the
                // poll below would not see it.
                session.drain_queued();
                if (session.leave_to_worker()) {
                    next = Next::worker_reads;
                } else if (session.own_only) {
                    next = Next::own_batch;
                }
                if (std::exchange(session.not_taken_changed, false)) not_taken = session.not_taken;
            }
            if (not_taken && session.on_not_taken) {
                try {
                    session.on_not_taken(*not_taken);
                } catch (...) {
                    // The notice is lost; the keys are still heard.
                }
            }
            if (next == Next::worker_reads) {
                // The worker steps again within milliseconds: waking here for our taps would cost as much as the
                // taps. It hands back when its steps slow or end; the timeout covers a worker held up in a step.
                poll(&wake, 1, WORKER_HELD_UP_MS);
                if (session.take_wake()) return std::nullopt;
                std::lock_guard lock(session.reading);
                session.worker_reads = false;
                continue;
            }
            // Only our own keys, and no fast steps to read them at (a test's taps, a Key Holder's presses): read
            // them in batches. A person's key is then heard at most OWN_BATCH_MS later, less than a common USB
            // keyboard's own 8 ms report interval.
            if (next == Next::own_batch && poll(&wake, 1, OWN_BATCH_MS) > 0) {
                if (session.take_wake()) return std::nullopt;
                continue;  // woken for the keys to take
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return "Waiting for keys failed: " + std::generic_category().message(errno) + ".";
            }
            if (fds[1].revents != 0 && session.take_wake()) return std::nullopt;
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
        }
    } catch (const std::exception& e) {
        // The keymap could not be read again after a change (or memory ran out): end the thread rather than
        // take the process down.
        return std::string("The key listener failed: ") + e.what();
    } catch (...) {
        return std::string("The key listener failed.");
    }
    return std::string("The connection to the X display was lost.");
}

void listen(const std::shared_ptr<X11KeyListener::Session>& session, const GlobalKeyListener::LostCallback& on_lost) {
    pthread_setname_np(pthread_self(), "qn-listener");
    std::optional<std::string> reason = listen_until_end(*session);
    session->close_display();
    if (!reason || !on_lost) return;
    try {
        on_lost(*reason + KEYS_LOST);
    } catch (...) {
        // No one left to tell.
    }
}

}  // namespace

X11KeyListener::X11KeyListener(std::optional<std::string> display_name, std::shared_ptr<OwnInputLog> own_input,
                               std::shared_ptr<HeldInput> held)
    : display_name_(std::move(display_name)), own_input_(std::move(own_input)), held_(std::move(held)) {}

X11KeyListener::~X11KeyListener() { stop_listening(); }

void X11KeyListener::start_listening(Callback callback, LostCallback on_lost) {
    stop_listening();
    auto session =
        std::make_shared<Session>(display_name_ ? display_name_->c_str() : nullptr, own_input_, held_, taken_);
    taken_->changed = true;
    session->callback = std::move(callback);
    session->on_not_taken = on_not_taken_;
    {
        std::lock_guard lock(session_mutex_);
        session_ = session;
    }
    thread_ = std::thread(listen, std::move(session), std::move(on_lost));
}

void X11KeyListener::stop_listening() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(session_mutex_);
        session = std::move(session_);  // a worker's read in progress ends first; no callback runs after this
    }
    if (thread_.joinable()) {
        session->ending = true;
        session->wake();
        thread_.join();
    }
}

void X11KeyListener::take_keys(const std::vector<std::string>& key_texts) {
    {
        std::lock_guard lock(taken_->mutex);
        if (taken_->texts == key_texts) return;
        taken_->texts = key_texts;
        ++taken_->asked;
    }
    taken_->changed = true;
    std::lock_guard lock(session_mutex_);
    if (session_) session_->wake();
}

void X11KeyListener::on_keys_not_taken(const NotTakenCallback& callback) { on_not_taken_ = callback; }

bool X11KeyListener::wait_until_taken(std::chrono::milliseconds timeout) {
    std::unique_lock lock(taken_->mutex);
    return taken_->done.wait_for(lock, timeout, [&] { return taken_->grabbed >= taken_->asked; });
}

void X11KeyListener::between_steps(std::chrono::steady_clock::time_point now,
                                   std::chrono::steady_clock::duration until_next) {
    if (!pace_.look_now(now, until_next)) return;  // idle, slow, or looked in a moment ago: no lock taken
    std::lock_guard pointer_lock(session_mutex_);
    if (session_) session_->worker_looks_in(pace_.fast());
}

}  // namespace qn
