#include "platform/screen/ScreenStream.h"

#include "platform/screen/HugePagePicture.h"
#include "platform/screen/XConnection.h"
#include "platform/tasks/Uptime.h"

#include <QBrush>
#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_map>

namespace platform::screen
{

namespace
{

// Pictures bigger than this on a side are not what an X server shows.
constexpr int kMaxSide = 32768;
// Pictures kept for reuse once their consumers are done with them.
constexpr size_t kPoolSize = 12;
// How often a top-level window that names no program is asked again.
constexpr double kRedescribeSeconds = 0.5;
// How long a picture of the root's background read through a window of our own is used
// before it is read again: a background seldom changes, and each read makes a window.
constexpr double kBackdropSeconds = 0.5;
// The side, in root pixels, of the block of bare desktop taken to fill where Kivo's
// windows stand: a whole period of the patterns X draws on a root.
constexpr int kDesktopTile = 64;

bool sizeFits(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

} // namespace

struct ScreenStream::Grabber {
    std::unique_ptr<XConnection> x;
    xcb_shm_seg_t segment = 0;
    int shmID = -1;
    uint8_t* shmData = nullptr;
    size_t shmSize = 0;
    std::vector<QImage> pool;
    xcb_atom_t pidAtom = 0, typeAtom = 0, desktopAtom = 0, wmStateAtom = 0;

    struct TopInfo {
        qint64 pid = 0;
        bool desktop = false;
        std::vector<quint32> clients; // itself and the clients a manager's frame holds
        double describedAt = 0; // uptime
    };
    std::unordered_map<xcb_window_t, TopInfo> tops;

    // Whether the root's background can be read through a window of our own; false once
    // another client (a compositor) turned that down.
    bool backdropAvailable = true;
    // The window while it lives, so the list of top-level windows leaves it out.
    xcb_window_t backdropWindow = XCB_NONE;
    // The last picture read through it, of which part of the root, and when (uptime).
    QImage backdropPicture;
    QRect backdropPart;
    double backdropReadAt = 0;

    ~Grabber() { releaseSegment(); }

    // The root's background under `part` (root pixels) as the server paints it, whatever
    // set it and whether or not anything named the picture: read through a window of our
    // own that takes its background from the root, tiled as the root tiles it, redirected
    // by hand so the server paints it only into its own pixmap and never on the screen.
    // It lives for one read: kept, it would stop a compositor from starting.
    QImage backdrop(const QRect& part)
    {
        if (!backdropAvailable || !sizeFits(part.width(), part.height()))
            return {};
        const double now = platform::tasks::uptimeSeconds();
        if (part == backdropPart && !backdropPicture.isNull() && now - backdropReadAt < kBackdropSeconds)
            return backdropPicture;
        xcb_connection_t* c = x->get();
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = { XCB_BACK_PIXMAP_PARENT_RELATIVE, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x->root(), int16_t(part.x()), int16_t(part.y()),
            uint16_t(part.width()), uint16_t(part.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        backdropWindow = window;
        QImage picture;
        // Refused while a compositor redirects the root's windows: it then draws the
        // desktop itself, and the screen beside the windows shows what it draws.
        xcb_generic_error_t* error
            = xcb_request_check(c, xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_MANUAL));
        if (error) {
            free(error);
            backdropAvailable = false;
        } else {
            // Clicks on the desktop go on reaching the root, and it lies under everything.
            xcb_shape_rectangles(
                c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
            const uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
            xcb_map_window(c, window);
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
            if (error) {
                free(error);
            } else {
                picture = grabPlain(pixmap, 0, 0, part.width(), part.height());
                xcb_free_pixmap(c, pixmap);
            }
        }
        xcb_destroy_window(c, window);
        backdropWindow = XCB_NONE;
        backdropPicture = picture;
        backdropPart = part;
        backdropReadAt = now;
        return picture;
    }

    void releaseSegment()
    {
        if (segment && x && !x->broken())
            xcb_shm_detach(x->get(), segment);
        segment = 0;
        if (shmData)
            shmdt(shmData);
        shmData = nullptr;
        shmSize = 0;
    }

    bool ensureSegment(size_t bytes)
    {
        if (shmData && shmSize >= bytes)
            return true;
        releaseSegment();
        shmID = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmID < 0)
            return false;
        void* data = shmat(shmID, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(shmID, IPC_RMID, nullptr);
            return false;
        }
        segment = xcb_generate_id(x->get());
        xcb_generic_error_t* error = xcb_request_check(x->get(), xcb_shm_attach_checked(x->get(), segment, shmID, 0));
        // Once both sides are attached the segment goes when the last one detaches.
        shmctl(shmID, IPC_RMID, nullptr);
        shmData = static_cast<uint8_t*>(data);
        shmSize = bytes;
        if (error) {
            free(error);
            segment = 0;
            releaseSegment();
            return false;
        }
        return true;
    }

    // A picture holding `data` (width x height 32-bit pixels), made in a pooled
    // picture nobody holds any more where there is one, so that a steady stream
    // does not allocate.
    QImage picture(const uint8_t* data, int width, int height)
    {
        for (auto& slot : pool)
            if (slot.isDetached() && slot.width() == width && slot.height() == height) {
                copyOpaque(slot, data, width, height); // slot is unshared: no copy is made
                return slot;
            }
        QImage image = hugePagePicture(width, height);
        if (image.isNull())
            return image;
        copyOpaque(image, data, width, height);
        if (pool.size() < kPoolSize)
            pool.push_back(image);
        else
            for (auto& slot : pool)
                if (slot.isDetached()) {
                    slot = image;
                    break;
                }
        return image;
    }

    // X gives 24-bit pixels with an undefined top byte; the picture is opaque.
    // Eight pixels at a time, in the compiler's portable vectors: this pass runs over
    // every pixel of every frame.
    static void copyOpaque(QImage& image, const uint8_t* data, int width, int height)
    {
        using Pixels = uint32_t __attribute__((vector_size(32)));
        const Pixels opaque = { 0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u,
            0xff000000u, 0xff000000u };
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = data + size_t(y) * size_t(width) * 4;
            uint8_t* to = image.scanLine(y);
            int i = 0;
            for (; i + 8 <= width; i += 8) {
                Pixels block;
                std::memcpy(&block, from + size_t(i) * 4, sizeof block);
                block |= opaque;
                std::memcpy(to + size_t(i) * 4, &block, sizeof block);
            }
            for (; i < width; ++i) {
                uint32_t pixel;
                std::memcpy(&pixel, from + size_t(i) * 4, 4);
                pixel |= 0xff000000u;
                std::memcpy(to + size_t(i) * 4, &pixel, 4);
            }
        }
    }

    // A grab of `drawable` through the shared segment; null on failure, with
    // `gone` set when the drawable no longer exists.
    QImage grabShm(xcb_drawable_t drawable, int x0, int y0, int width, int height, bool* gone = nullptr)
    {
        if (!sizeFits(width, height))
            return {};
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (!ensureSegment(bytes))
            return {};
        xcb_generic_error_t* error = nullptr;
        XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x->get(),
            xcb_shm_get_image(x->get(), drawable, int16_t(x0), int16_t(y0), uint16_t(width), uint16_t(height), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            &error));
        if (!reply) {
            if (gone && error && (error->error_code == XCB_DRAWABLE || error->error_code == XCB_WINDOW))
                *gone = true;
            free(error);
            return {};
        }
        // Only 32-bit pixels are taken, and never more than the segment holds.
        if (reply->size != bytes || (reply->depth != 24 && reply->depth != 32))
            return {};
        return picture(shmData, width, height);
    }

    // The root under `source`, in root pixels. Where `source` reaches off the root the
    // picture is black, so that every pixel stays where it is on the screen.
    QImage grabRoot(const QRect& source)
    {
        const QRect root(0, 0, x->screen()->width_in_pixels, x->screen()->height_in_pixels);
        const QRect visible = source & root;
        if (visible == source)
            return grabShm(x->root(), source.x(), source.y(), source.width(), source.height());
        const QImage piece = grabShm(x->root(), visible.x(), visible.y(), visible.width(), visible.height());
        if (piece.isNull() || !sizeFits(source.width(), source.height()))
            return {};
        QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        image.fill(Qt::black);
        QPainter(&image).drawImage(visible.topLeft() - source.topLeft(), piece);
        return image;
    }

    // A picture of part of `drawable`: through the shared segment into a pooled picture
    // where the server allows it, as the desktop around Kivo's windows is read again every
    // little while and megabytes read over the connection into fresh memory each time cost
    // a starved recording its pictures; otherwise over the connection.
    QImage grabPlain(xcb_drawable_t drawable, int x0, int y0, int width, int height)
    {
        if (!sizeFits(width, height))
            return {};
        if (QImage shared = grabShm(drawable, x0, y0, width, height); !shared.isNull())
            return shared;
        XReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x->get(),
            xcb_get_image(x->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x0), int16_t(y0), uint16_t(width),
                uint16_t(height), ~0u),
            nullptr));
        if (!reply || (reply->depth != 24 && reply->depth != 32))
            return {};
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (size_t(xcb_get_image_data_length(reply.reply)) != bytes)
            return {};
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        copyOpaque(image, xcb_get_image_data(reply.reply), width, height);
        return image;
    }

    // The windows a window manager manages under `top`: those carrying WM_STATE, which the
    // manager sets on each client it holds. A frame nests its client among dozens of
    // decoration windows, a level or two down, so the whole of a small tree is searched.
    std::vector<xcb_window_t> managedClients(xcb_window_t top)
    {
        constexpr int kMaxDepth = 4;
        constexpr size_t kMaxWindows = 1024;
        xcb_connection_t* c = x->get();
        std::vector<xcb_window_t> found;
        std::vector<xcb_window_t> level { top };
        size_t visited = 0;
        for (int depth = 0; depth < kMaxDepth && !level.empty() && visited < kMaxWindows; ++depth) {
            std::vector<xcb_get_property_cookie_t> states;
            std::vector<xcb_query_tree_cookie_t> trees;
            for (const xcb_window_t window : level) {
                states.push_back(xcb_get_property(c, 0, window, wmStateAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
                trees.push_back(xcb_query_tree(c, window));
            }
            std::vector<xcb_window_t> next;
            for (size_t i = 0; i < level.size(); ++i) {
                XReply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, states[i], nullptr));
                XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, trees[i], nullptr));
                // A client's own children are its business, not other clients.
                if (state && state->type != XCB_ATOM_NONE) {
                    found.push_back(level[i]);
                    continue;
                }
                if (!tree)
                    continue;
                const xcb_window_t* children = xcb_query_tree_children(tree.reply);
                const int count = xcb_query_tree_children_length(tree.reply);
                for (int k = 0; k < count && visited + next.size() < kMaxWindows; ++k)
                    next.push_back(children[k]);
            }
            visited += level.size();
            level = std::move(next);
        }
        return found;
    }

    // Whose a top-level window is. Under a reparenting window manager the top-level window
    // is the manager's frame and says nothing itself: the client inside it does.
    TopInfo describeTop(xcb_window_t window)
    {
        TopInfo info;
        info.clients.push_back(window);
        for (const xcb_window_t client : managedClients(window))
            if (client != window)
                info.clients.push_back(client);
        for (const quint32 client : info.clients) {
            if (info.pid == 0)
                info.pid = x->cardinal(client, pidAtom).value_or(0);
            for (const quint32 type : x->cardinals(client, typeAtom, XCB_ATOM_ATOM))
                if (type == desktopAtom)
                    info.desktop = true;
        }
        info.describedAt = platform::tasks::uptimeSeconds();
        return info;
    }

    struct Top {
        xcb_window_t window;
        QRect rect;
        bool excluded;
    };

    // The viewable top-level windows, bottom first, each marked when it is left out.
    std::vector<Top> topLevels(const ContentFilter& config)
    {
        std::vector<Top> result;
        xcb_connection_t* c = x->get();
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x->root()), nullptr));
        if (!tree)
            return result;
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        const int count = xcb_query_tree_children_length(tree.reply);
        std::vector<xcb_get_window_attributes_cookie_t> attributes(size_t(std::max(count, 0)));
        std::vector<xcb_get_geometry_cookie_t> geometries(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            attributes[size_t(i)] = xcb_get_window_attributes(c, children[i]);
            geometries[size_t(i)] = xcb_get_geometry(c, children[i]);
        }
        std::unordered_map<xcb_window_t, TopInfo> seen;
        for (int i = 0; i < count; ++i) {
            XReply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, attributes[size_t(i)], nullptr));
            XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometries[size_t(i)], nullptr));
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            const xcb_window_t window = children[i];
            if (window == backdropWindow)
                continue;
            auto known = tops.find(window);
            // A frame can be mapped a moment before its client is marked, so a window that
            // named no program is looked at again now and then.
            const bool fresh = known != tops.end()
                && (known->second.pid != 0
                    || platform::tasks::uptimeSeconds() - known->second.describedAt < kRedescribeSeconds);
            TopInfo info = fresh ? known->second : describeTop(window);
            bool excluded = config.excludeDesktopWindows && info.desktop;
            if (!excluded && info.pid != 0
                && std::find(config.excludedProcessIDs.begin(), config.excludedProcessIDs.end(), info.pid)
                    != config.excludedProcessIDs.end()) {
                excluded = std::none_of(info.clients.begin(), info.clients.end(), [&](quint32 client) {
                    return std::find(config.exceptedWindows.begin(), config.exceptedWindows.end(), client)
                        != config.exceptedWindows.end();
                });
            }
            seen.emplace(window, std::move(info));
            const int border = g->border_width;
            result.push_back({ window, QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border), excluded });
        }
        tops = std::move(seen);
        return result;
    }

    // The picture a desktop or a tool set as the root's background pixmap and named in a
    // property, or none. _XSETROOT_ID often names only a placeholder a tool keeps to free
    // its colours later, so a pixmap counts only when it has the root's depth.
    xcb_pixmap_t wallpaper(QSize* size)
    {
        xcb_connection_t* c = x->get();
        for (const char* name : { "_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID" }) {
            const std::vector<quint32> ids = x->cardinals(x->root(), x->atom(name), XCB_ATOM_PIXMAP);
            if (ids.empty() || ids.front() == XCB_NONE)
                continue;
            // A property left behind by a setter that has gone names no pixmap.
            XReply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, ids.front()), nullptr));
            if (geometry && geometry->depth == x->screen()->root_depth && sizeFits(geometry->width, geometry->height)) {
                *size = QSize(geometry->width, geometry->height);
                return ids.front();
            }
        }
        return XCB_NONE;
    }

    // Paints `bounds` (root pixels) from `picture`, a pixmap of `size` the root tiles from
    // its top left corner.
    void paintTiled(QPainter& painter, const QRect& source, const QRect& bounds, xcb_pixmap_t picture, QSize size)
    {
        if (QRect(QPoint(), size).contains(bounds)) {
            const QImage piece = grabPlain(picture, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            if (!piece.isNull())
                painter.drawImage(bounds.topLeft() - source.topLeft(), piece);
            return;
        }
        const QImage tile = grabPlain(picture, 0, 0, size.width(), size.height());
        if (tile.isNull())
            return;
        painter.setBrushOrigin(-source.topLeft());
        painter.fillRect(bounds.translated(-source.topLeft()), QBrush(tile));
        painter.setBrushOrigin(QPoint());
    }

    // Paints what the desktop shows where no window stands: the root's background as the
    // server paints it (a named wallpaper pixmap, or read through a backdrop window);
    // where neither can be had, as under a compositor, what the screen shows beside every
    // window (the compositor's backdrop), taken from a free block of the screen and
    // tiled on the root's grid.
    void paintDesktop(QPainter& painter, const QRect& source, const QRect& bounds, const std::vector<Top>& stack)
    {
        QSize paperSize;
        if (const xcb_pixmap_t paper = wallpaper(&paperSize)) {
            paintTiled(painter, source, bounds, paper, paperSize);
            return;
        }
        if (const QImage ground = backdrop(bounds); !ground.isNull()) {
            painter.drawImage(bounds.topLeft() - source.topLeft(), ground);
            return;
        }
        const QRect root(0, 0, x->screen()->width_in_pixels, x->screen()->height_in_pixels);
        QRegion free(root);
        for (const Top& top : stack)
            free -= top.rect;
        QBrush ground(Qt::black);
        QPoint groundOrigin;
        std::optional<QPoint> pixel;
        for (const QRect& r : free) {
            // A block on the grid of kDesktopTile keeps a repeating pattern in step.
            const int x0 = (r.x() + kDesktopTile - 1) / kDesktopTile * kDesktopTile;
            const int y0 = (r.y() + kDesktopTile - 1) / kDesktopTile * kDesktopTile;
            if (x0 + kDesktopTile <= r.x() + r.width() && y0 + kDesktopTile <= r.y() + r.height()) {
                const QImage tile = grabPlain(x->root(), x0, y0, kDesktopTile, kDesktopTile);
                if (!tile.isNull()) {
                    ground = QBrush(tile);
                    groundOrigin = QPoint(x0, y0);
                    pixel.reset();
                    break;
                }
            }
            if (!pixel)
                pixel = r.topLeft();
        }
        if (pixel) {
            const QImage one = grabPlain(x->root(), pixel->x(), pixel->y(), 1, 1);
            if (!one.isNull())
                ground = QBrush(QColor::fromRgb(one.pixel(0, 0)));
        }
        painter.setBrushOrigin(groundOrigin - source.topLeft());
        painter.fillRect(bounds.translated(-source.topLeft()), ground);
        painter.setBrushOrigin(QPoint());
    }

    // Paints, inside `holes`, what the desktop and the windows that are not left out show
    // there.
    void fillHoles(QImage& image, const QRect& source, const QRegion& holes, const std::vector<Top>& stack)
    {
        QPainter painter(&image);
        painter.setClipRegion(holes.translated(-source.topLeft()));
        const QRect bounds = holes.boundingRect();
        paintDesktop(painter, source, bounds, stack);
        for (const Top& top : stack) {
            if (top.excluded)
                continue;
            const QRect part = top.rect & bounds;
            if (part.isEmpty())
                continue;
            xcb_connection_t* c = x->get();
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_generic_error_t* error
                = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top.window, pixmap));
            if (error) {
                free(error);
                continue;
            }
            const QImage piece
                = grabPlain(pixmap, part.x() - top.rect.x(), part.y() - top.rect.y(), part.width(), part.height());
            xcb_free_pixmap(c, pixmap);
            if (!piece.isNull())
                painter.drawImage(part.topLeft() - source.topLeft(), piece);
        }
    }
};

ScreenStream::ScreenStream(ContentFilter filter, StreamConfiguration configuration, platform::tasks::SerialQueue& queue,
    Output output, Stopped stopped)
    : filter_(std::move(filter))
    , configuration_(std::move(configuration))
    , queue(queue)
    , output(std::move(output))
    , stopped(std::move(stopped))
{
}

ScreenStream::~ScreenStream()
{
    stop();
}

std::expected<void, QString> ScreenStream::start(bool* subjectMissing)
{
    if (running)
        return {};
    auto x = XConnection::open();
    if (!x)
        return std::unexpected(x.error());
    auto grab = std::make_unique<Grabber>();
    grab->x = std::move(*x);
    XConnection& conn = *grab->x;
    if (!conn.hasExtension("MIT-SHM") || !conn.hasExtension("Composite"))
        return std::unexpected(QStringLiteral("The X server lacks the MIT-SHM or Composite extension."));
    XReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(conn.get(), xcb_composite_query_version(conn.get(), 0, 4), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 2))
        return std::unexpected(QStringLiteral("The X server's Composite extension is too old to name window pixmaps."));
    grab->pidAtom = conn.atom("_NET_WM_PID");
    grab->typeAtom = conn.atom("_NET_WM_WINDOW_TYPE");
    grab->desktopAtom = conn.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    grab->wmStateAtom = conn.atom("WM_STATE");

    if (filter_.kind == ContentFilter::Kind::window) {
        const xcb_window_t top = conn.topLevel(filter_.windowID);
        if (top == 0) {
            if (subjectMissing)
                *subjectMissing = true;
            return std::unexpected(QStringLiteral("The window is no longer there."));
        }
    } else {
        const QRect screen(0, 0, conn.screen()->width_in_pixels, conn.screen()->height_in_pixels);
        const QRect source = grabRect();
        if (source.isEmpty() || !screen.intersects(source))
            return std::unexpected(QStringLiteral("The part of the screen to record lies outside the screen."));
    }
    // Every top-level window keeps a picture of its own, so a covered window and the
    // windows under one of ours can still be read. Undone when the connection closes.
    xcb_composite_redirect_subwindows(conn.get(), conn.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (!grab->ensureSegment(16))
        return std::unexpected(QStringLiteral("The X server refused shared memory for screen pictures."));
    xcb_flush(conn.get());

    grabber = std::move(grab);
    // A first picture taken and let go before the stream starts: it maps the shared
    // segment and the pooled pictures and reads what fills around Kivo's own windows,
    // which a starved machine would otherwise pay for, page by page and round trip by
    // round trip, inside the recording's first seconds.
    if (auto warm = this->grab(); !warm) {
        grabber.reset();
        if (subjectMissing && warm.error().kind == StreamError::Kind::subjectGone)
            *subjectMissing = true;
        return std::unexpected(warm.error().message);
    }
    composed = 0;
    running = true;
    thread = std::thread([this] { run(); });
    return {};
}

QRect ScreenStream::grabRect() const
{
    if (configuration_.sourceRect.isEmpty())
        return filter_.displayBounds;
    // Not cut to the display: an area over two displays is one picture of the root.
    return configuration_.sourceRect.translated(filter_.displayBounds.topLeft());
}

void ScreenStream::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
    grabber.reset();
}

ScreenStream::Statistics ScreenStream::statistics() const
{
    return { ticks.load(), delivered.load(), skippedBusy.load(), composed.load() };
}

std::expected<StreamFrame, StreamError> ScreenStream::grab()
{
    Grabber& g = *grabber;
    StreamFrame frame;
    frame.uptime = platform::tasks::uptimeSeconds();
    if (filter_.kind == ContentFilter::Kind::window) {
        xcb_connection_t* c = g.x->get();
        const xcb_window_t top = g.x->topLevel(filter_.windowID);
        if (top == 0)
            return std::unexpected(g.x->broken()
                    ? StreamError { StreamError::Kind::serverGone,
                        QStringLiteral("The connection to the X server was lost.") }
                    : StreamError { StreamError::Kind::subjectGone, QStringLiteral("The window was closed.") });
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
        XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap));
            if (!error) {
                const int border = geometry->border_width;
                frame.image = g.grabShm(pixmap, 0, 0, geometry->width + 2 * border, geometry->height + 2 * border);
                xcb_free_pixmap(c, pixmap);
            }
            free(error);
        }
    } else {
        const QRect source = grabRect();
        frame.image = g.grabRoot(source);
        if (!frame.image.isNull() && (!filter_.excludedProcessIDs.empty() || filter_.excludeDesktopWindows)) {
            const auto stack = g.topLevels(filter_);
            QRegion holes;
            for (const auto& top : stack)
                if (top.excluded)
                    holes += top.rect & source;
            if (!holes.isEmpty()) {
                g.fillHoles(frame.image, source, holes, stack);
                ++composed;
            }
        }
    }
    if (g.x->broken())
        return std::unexpected(
            StreamError { StreamError::Kind::serverGone, QStringLiteral("The connection to the X server was lost.") });
    frame.status = frame.image.isNull() ? StreamFrame::Status::idle : StreamFrame::Status::complete;
    return frame;
}

void ScreenStream::run()
{
    pthread_setname_np(pthread_self(), "kivo.screen");
    const double interval
        = std::isfinite(configuration_.minimumFrameInterval) && configuration_.minimumFrameInterval > 0
        ? configuration_.minimumFrameInterval
        : 1.0 / 60;
    const auto intervalNs = int64_t(interval * 1e9);
    auto report = [this](StreamError error) {
        running = false;
        auto handler = stopped;
        queue.post([handler, error] {
            if (handler)
                handler(error);
        });
    };
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (running) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        if (!running)
            break;
        ++ticks;
        // The next tick on the grid; ticks missed by a slow grab are skipped, not bunched.
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        auto toNs = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        int64_t nextNs = toNs(next) + intervalNs;
        if (nextNs <= toNs(now)) {
            const int64_t behind = (toNs(now) - nextNs) / intervalNs + 1;
            skippedBusy += behind;
            nextNs += behind * intervalNs;
        }
        next.tv_sec = time_t(nextNs / 1'000'000'000);
        next.tv_nsec = long(nextNs % 1'000'000'000);

        if (grabber->x->broken()) {
            report({ StreamError::Kind::serverGone, QStringLiteral("The connection to the X server was lost.") });
            break;
        }
        if (inFlight->load() >= std::max(configuration_.queueDepth, 1) || (busy_ && busy_())) {
            ++skippedBusy;
            continue;
        }
        auto frame = grab();
        if (!frame) {
            report(frame.error());
            break;
        }
        if (frame->status == StreamFrame::Status::complete)
            ++delivered;
        inFlight->fetch_add(1);
        auto counter = inFlight;
        auto handler = output;
        queue.post([handler, counter, frame = std::move(*frame)] {
            counter->fetch_sub(1);
            if (handler)
                handler(frame);
        });
    }
}

} // namespace platform::screen
