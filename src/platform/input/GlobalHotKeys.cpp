#include "platform/input/GlobalHotKeys.h"

#include "platform/input/XKeyboard.h"
#include "platform/screen/XConnection.h"
#include "platform/tasks/Uptime.h"

#include <QMetaObject>
#include <QObject>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::screen::XConnection;
using platform::screen::XReply;

namespace platform::input
{

namespace
{

constexpr quint16 modifierBits = 0xff;

// Every grab this process holds, for `holds` on the input listener's thread.
struct HeldKey {
    xcb_keycode_t keycode = 0;
    quint16 modifiers = 0;
    quint16 ignored = 0; // the lock bits the key is grabbed under as well
};

std::mutex heldLock;
std::vector<HeldKey>& heldKeys()
{
    static std::vector<HeldKey>* keys = new std::vector<HeldKey>; // outlives every static user
    return *keys;
}

void noteHeld(const HeldKey& key)
{
    std::lock_guard guard(heldLock);
    heldKeys().push_back(key);
}

void noteReleased(xcb_keycode_t keycode, quint16 modifiers)
{
    std::lock_guard guard(heldLock);
    auto& keys = heldKeys();
    const auto it = std::ranges::find_if(
        keys, [&](const HeldKey& k) { return k.keycode == keycode && k.modifiers == modifiers; });
    if (it != keys.end())
        keys.erase(it);
}

// Every keycode whose symbols on the first layout include `keysym`, at the first level
// only when `firstLevelOnly` is set.
std::vector<xcb_keycode_t> keycodesFor(xkb_keymap* keymap, xkb_keysym_t keysym, bool firstLevelOnly)
{
    struct Search {
        xkb_keymap* keymap;
        xkb_keysym_t keysym;
        bool firstLevelOnly;
        std::vector<xcb_keycode_t> found;
    } search { keymap, keysym, firstLevelOnly, {} };
    xkb_keymap_key_for_each(
        keymap,
        [](xkb_keymap* map, xkb_keycode_t key, void* data) {
            auto* s = static_cast<Search*>(data);
            if (key > 255)
                return;
            const xkb_level_index_t levels = s->firstLevelOnly ? 1 : xkb_keymap_num_levels_for_key(map, key, 0);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(map, key, 0, level, &syms);
                for (int i = 0; i < count; ++i)
                    if (syms[i] == s->keysym) {
                        s->found.push_back(xcb_keycode_t(key));
                        return;
                    }
            }
        },
        &search);
    return search.found;
}

} // namespace

struct GlobalHotKeys::Connection {
    struct Registration {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
        quint32 id = 0;
    };

    std::unique_ptr<XConnection> x;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    quint16 numLockMask = 0;
    // Lives on the main thread; the handler is queued to it. It goes only once the
    // reader has been joined.
    std::unique_ptr<QObject> owner;
    std::thread reader;
    std::atomic<bool> leaving { false };
    // Wakes the reader: to leave, or to read events a reply wait on the main thread took
    // off the socket into the connection's queue.
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex lock; // guards what the reader shares: the registrations, handler and watcher
    Handler handler;
    Watcher watcher;
    std::map<int, Registration> registrations;
    int nextToken = 1;
    // The server's auto-repeat sends a release and a press with one timestamp; only the
    // first press of a held key counts. The reader's alone.
    xcb_keycode_t lastReleasedKey = 0;
    xcb_timestamp_t lastReleaseTime = 0;

    ~Connection()
    {
        stopReading();
        // Let go before the connection closes, and wait for the server to have done so:
        // a key must be free for the next owner the moment this one is gone.
        if (x && !x->broken() && !registrations.empty()) {
            for (const auto& [token, registration] : registrations)
                ungrab(registration.keycode, registration.modifiers, lockVariants());
            free(xcb_get_input_focus_reply(x->get(), xcb_get_input_focus(x->get()), nullptr));
        }
        forgetRegistrations();
        owner.reset();
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    // Opens the connection on first use; false when the display cannot be reached.
    bool ready()
    {
        if (x && !x->broken())
            return true;
        if (x) {
            // The server went away and took the grabs with it.
            stopReading();
            forgetRegistrations();
            owner.reset();
            xkb_keymap_unref(keymap);
            keymap = nullptr;
            x.reset();
        }
        auto opened = XConnection::open();
        if (!opened)
            return false;
        x = std::move(*opened);
        if (!readKeyboard()) {
            x.reset();
            return false;
        }
        owner = std::make_unique<QObject>();
        if (wakeFd < 0)
            return true; // no reader: the keys are grabbed but never heard
        leaving = false;
        reader = std::thread([this] { read(); });
        return true;
    }

    void wake() const
    {
        const uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!write(wakeFd, &one, sizeof one);
    }

    void stopReading()
    {
        leaving = true;
        wake();
        if (reader.joinable())
            reader.join();
    }

    // The reader: every event as it comes, until told to leave or the server is gone.
    void read()
    {
        pthread_setname_np(pthread_self(), "kivo.hotkeys");
        pollfd fds[2] = { { xcb_get_file_descriptor(x->get()), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        while (!leaving) {
            readEvents();
            if (x->broken())
                return;
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                (void)!::read(wakeFd, &count, sizeof count);
            }
        }
    }

    bool readKeyboard()
    {
        int32_t device = -1;
        if (!readCoreKeymap(x->get(), context, keymap, device))
            return false;
        numLockMask = findNumLockMask();
        return true;
    }

    // Num Lock sits on whichever of the eight modifiers the server's mapping gives it.
    quint16 findNumLockMask() const
    {
        const std::vector<xcb_keycode_t> numLock = keycodesFor(keymap, XKB_KEY_Num_Lock, false);
        if (numLock.empty())
            return 0;
        xcb_connection_t* c = x->get();
        XReply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (!mapping)
            return 0;
        const int perModifier = mapping->keycodes_per_modifier;
        const int length = xcb_get_modifier_mapping_keycodes_length(mapping.reply);
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.reply);
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier && modifier * perModifier + i < length; ++i) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
                if (keycode != 0 && std::ranges::find(numLock, keycode) != numLock.end())
                    return quint16(1 << modifier);
            }
        return 0;
    }

    void forgetRegistrations()
    {
        std::lock_guard guard(lock);
        for (const auto& [token, registration] : registrations)
            noteReleased(registration.keycode, registration.modifiers);
        registrations.clear();
    }

    // The lock combinations a key is grabbed under, without repeats when Num Lock has
    // no modifier of its own.
    std::vector<quint16> lockVariants() const
    {
        std::vector<quint16> variants { 0, XCB_MOD_MASK_LOCK };
        if (numLockMask != 0 && numLockMask != XCB_MOD_MASK_LOCK) {
            variants.push_back(numLockMask);
            variants.push_back(quint16(numLockMask | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    void ungrab(xcb_keycode_t keycode, quint16 modifiers, const std::vector<quint16>& variants)
    {
        for (const quint16 lock : variants)
            xcb_ungrab_key(x->get(), keycode, x->root(), quint16(modifiers | lock));
        xcb_flush(x->get());
    }

    // Hands every press of a registered key to the watcher and the handler.
    void readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x->get())) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS)
                pressed(*reinterpret_cast<xcb_key_press_event_t*>(event));
            else if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                lastReleasedKey = release->detail;
                lastReleaseTime = release->time;
            }
            free(event);
        }
    }

    void pressed(const xcb_key_press_event_t& press)
    {
        const double at = platform::tasks::uptimeSeconds();
        if (press.detail == lastReleasedKey && press.time == lastReleaseTime)
            return;
        const quint16 held = press.state & modifierBits & ~quint16(XCB_MOD_MASK_LOCK | numLockMask);
        std::optional<quint32> id;
        Handler h;
        Watcher w;
        {
            std::lock_guard guard(lock);
            for (const auto& [token, registration] : registrations)
                if (registration.keycode == press.detail && registration.modifiers == held) {
                    id = registration.id;
                    break;
                }
            h = handler;
            w = watcher;
        }
        if (!id)
            return;
        if (w)
            w(*id, at);
        if (h)
            QMetaObject::invokeMethod(owner.get(), [h, id = *id] { h(id); }, Qt::QueuedConnection);
    }
};

GlobalHotKeys::GlobalHotKeys()
    : connection(std::make_unique<Connection>())
{
}

GlobalHotKeys::~GlobalHotKeys() = default;

void GlobalHotKeys::installHandler(Handler handler)
{
    std::lock_guard guard(connection->lock);
    connection->handler = std::move(handler);
}

void GlobalHotKeys::installWatcher(Watcher watcher)
{
    std::lock_guard guard(connection->lock);
    connection->watcher = std::move(watcher);
}

std::expected<HotKeyRef, int> GlobalHotKeys::registerHotKey(quint32 keysym, quint16 modifiers, quint32 id)
{
    Connection& c = *connection;
    if (!c.ready())
        return std::unexpected(noDisplay);
    const std::vector<xcb_keycode_t> keycodes = keycodesFor(c.keymap, keysym, true);
    if (keycodes.empty())
        return std::unexpected(noSuchKey);
    const xcb_keycode_t keycode = keycodes.front();
    modifiers &= modifierBits & ~quint16(XCB_MOD_MASK_LOCK | c.numLockMask);
    {
        std::lock_guard guard(c.lock);
        for (const auto& [token, registration] : c.registrations)
            if (registration.keycode == keycode && registration.modifiers == modifiers)
                return std::unexpected(badAccess); // the server would let us grab it twice
    }

    const std::vector<quint16> variants = c.lockVariants();
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint16 lock : variants)
        cookies.push_back(xcb_grab_key_checked(
            c.x->get(), 0, c.x->root(), quint16(modifiers | lock), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    int failure = 0;
    for (const xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(c.x->get(), cookie)) {
            if (failure == 0)
                failure = error->error_code;
            free(error);
        }
    if (failure == 0 && c.x->broken())
        failure = noDisplay;
    if (failure != 0) {
        // Releasing a grab held by another client does nothing, so all may be released.
        c.ungrab(keycode, modifiers, variants);
        c.wake();
        return std::unexpected(failure);
    }
    const int token = c.nextToken++;
    {
        std::lock_guard guard(c.lock);
        c.registrations.emplace(token, Connection::Registration { keycode, modifiers, id });
    }
    noteHeld({ keycode, modifiers, quint16(XCB_MOD_MASK_LOCK | c.numLockMask) });
    c.wake();
    return HotKeyRef { token };
}

void GlobalHotKeys::unregisterHotKey(HotKeyRef ref)
{
    Connection& c = *connection;
    Connection::Registration registration;
    {
        std::lock_guard guard(c.lock);
        auto it = c.registrations.find(ref.token);
        if (it == c.registrations.end())
            return;
        registration = it->second;
        c.registrations.erase(it);
    }
    noteReleased(registration.keycode, registration.modifiers);
    if (c.x && !c.x->broken()) {
        c.ungrab(registration.keycode, registration.modifiers, c.lockVariants());
        c.wake();
    }
}

bool GlobalHotKeys::holds(quint8 keycode, quint16 state)
{
    std::lock_guard guard(heldLock);
    return std::ranges::any_of(heldKeys(),
        [&](const HeldKey& k) { return k.keycode == keycode && (state & modifierBits & ~k.ignored) == k.modifiers; });
}

} // namespace platform::input
