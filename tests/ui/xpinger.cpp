// ui_xpinger: what the window manager and the user's other windows do to a window on X11, from a
// process of its own, each with a deadline:
//
//   ui_xpinger WINDOW ACTION...
//
// ping     sends _NET_WM_PING, as a window manager does to see whether a window is alive, and
//          waits for the answer on the root window;
// expose   lays a red window over WINDOW, takes it away again and waits until WINDOW has painted
//          over the red that was left behind;
// minimise minimises WINDOW through the window manager, restores it and waits until it shows
//          again what it showed before;
// close    asks WINDOW to close (WM_DELETE_WINDOW), as its close box does;
// wm       waits until a window manager runs (the root window names it); WINDOW is not used;
// watch    pings again and again, the next one 20 ms after each answer, until standard input
//          ends; prints "watching" on standard output once the first is answered, and at the
//          end "pings N longest-answer-ms M", the longest a ping waited for its answer (one
//          still unanswered at the end counts with the time it has waited so far).
//
// Prints what it saw to standard error. Exit code 0 when every action was answered in time, 1
// when one was not, 2 on wrong usage or without an X server.

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Far beyond the 100 ms a live window needs, and far below the time a test may take.
constexpr auto kDeadline = std::chrono::seconds(3);
constexpr std::uint32_t kRed = 0xFF0000;

struct Free
{
    void operator()(void *p) const noexcept { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_connection_t *connection = nullptr;
xcb_screen_t *screen = nullptr;

xcb_atom_t atom(const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The next event that \p wanted accepts, or null once the deadline has passed.
template <typename Wanted> Reply<xcb_generic_event_t> waitForEvent(Wanted wanted)
{
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
            Reply<xcb_generic_event_t> event(raw);
            if (wanted(*event)) {
                return event;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection)) {
            return nullptr;
        }
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
}

void sendProtocol(xcb_window_t window, xcb_atom_t protocol, std::uint32_t stamp)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = protocol;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

bool ping(xcb_window_t window, std::uint32_t stamp)
{
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t pingAtom = atom("_NET_WM_PING");
    const auto sent = Clock::now();
    sendProtocol(window, pingAtom, stamp);
    const auto answer = waitForEvent([&](const xcb_generic_event_t &event) {
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(event);
        return message.type == protocols && message.data.data32[0] == pingAtom &&
               message.data.data32[1] == stamp;
    });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    if (!answer) {
        std::fprintf(stderr, "ping %u: no answer within %lld ms\n", stamp,
                     static_cast<long long>(ms));
        return false;
    }
    std::fprintf(stderr, "ping %u: answered after %lld ms\n", stamp, static_cast<long long>(ms));
    return true;
}

struct Area
{
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

bool areaOf(xcb_window_t window, Area &area)
{
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr));
    if (!geometry || !corner) {
        return false;
    }
    area = {corner->dst_x, corner->dst_y, geometry->width, geometry->height};
    return true;
}

// How many pixels of \p area on the screen are pure red, or -1 when they cannot be read.
long redPixels(const Area &area)
{
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                          area.x, area.y, area.width, area.height, ~0u),
                            nullptr));
    if (!image || image->depth != 24) {
        return -1;
    }
    const int length = xcb_get_image_data_length(image.get());
    const std::uint8_t *data = xcb_get_image_data(image.get());
    long red = 0;
    for (int i = 0; i + 3 < length; i += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, data + i, 4);
        red += (pixel & 0xFFFFFF) == kRed ? 1 : 0;
    }
    return red;
}

bool expose(xcb_window_t window)
{
    Area area;
    if (!areaOf(window, area)) {
        std::fputs("expose: the window's place cannot be read\n", stderr);
        return false;
    }
    const xcb_window_t cover = xcb_generate_id(connection);
    const std::uint32_t values[] = {kRed, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, screen->root, area.x, area.y,
                      area.width, area.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, cover);
    xcb_flush(connection);
    if (!waitForEvent([&](const xcb_generic_event_t &event) {
            return (event.response_type & 0x7f) == XCB_EXPOSE &&
                   reinterpret_cast<const xcb_expose_event_t &>(event).window == cover;
        })) {
        std::fputs("expose: the cover never showed\n", stderr);
        return false;
    }
    const long covered = redPixels(area);
    xcb_destroy_window(connection, cover);
    xcb_flush(connection);
    if (covered <= 0) {
        std::fprintf(stderr, "expose: the cover is not on the screen (%ld red pixels)\n", covered);
        return false;
    }
    const auto start = Clock::now();
    long left = covered;
    while (Clock::now() - start < kDeadline) {
        left = redPixels(area);
        if (left == 0) {
            std::fprintf(
                stderr, "expose: repainted after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count()));
            return true;
        }
        // The screen is read again a little later; the deadline above ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "expose: %ld of %ld red pixels still there\n", left, covered);
    return false;
}

// The event that answers ping \p stamp, if \p event is it.
bool answers(const xcb_generic_event_t &event, std::uint32_t stamp)
{
    if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(event);
    return message.type == atom("WM_PROTOCOLS") && message.data.data32[0] == atom("_NET_WM_PING") &&
           message.data.data32[1] == stamp;
}

bool watch(xcb_window_t window, std::uint32_t &stamp)
{
    const xcb_atom_t pingAtom = atom("_NET_WM_PING");
    long pings = 0;
    Clock::duration longest{};
    bool announced = false;
    bool inputOpen = true;
    while (inputOpen) {
        const std::uint32_t current = stamp++;
        const auto sent = Clock::now();
        sendProtocol(window, pingAtom, current);
        ++pings;
        bool answered = false;
        while (!answered && inputOpen) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
                const Reply<xcb_generic_event_t> event(raw);
                answered = answered || answers(*event, current);
            }
            if (answered) {
                break;
            }
            if (xcb_connection_has_error(connection)) {
                return false;
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {0, POLLIN, 0}};
            ::poll(fds, 2, -1);
            if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[64];
                inputOpen = ::read(0, buffer, sizeof buffer) > 0;
            }
        }
        longest = std::max(longest, Clock::now() - sent);
        if (answered && !announced) {
            announced = true;
            std::puts("watching");
            std::fflush(stdout);
        }
        // The next ping a little later, unless standard input ends first.
        pollfd input{0, POLLIN, 0};
        if (inputOpen && ::poll(&input, 1, 20) > 0) {
            char buffer[64];
            inputOpen = ::read(0, buffer, sizeof buffer) > 0;
        }
    }
    std::printf("pings %ld longest-answer-ms %lld\n", pings,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    return true;
}

// The pixels of \p area on the screen, or nothing when they cannot be read.
std::string pixelsOf(const Area &area)
{
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                          area.x, area.y, area.width, area.height, ~0u),
                            nullptr));
    if (!image) {
        return {};
    }
    return std::string(reinterpret_cast<const char *>(xcb_get_image_data(image.get())),
                       static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
}

// Waits until \p window is viewable, or is not, as \p viewable says.
bool waitForMapState(xcb_window_t window, bool viewable)
{
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        if (attributes && (attributes->map_state == XCB_MAP_STATE_VIEWABLE) == viewable) {
            return true;
        }
        // Asked again a little later; the deadline above ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool minimise(xcb_window_t window)
{
    Area area;
    if (!areaOf(window, area)) {
        std::fputs("minimise: the window's place cannot be read\n", stderr);
        return false;
    }
    const std::string before = pixelsOf(area);
    xcb_client_message_event_t change{};
    change.response_type = XCB_CLIENT_MESSAGE;
    change.format = 32;
    change.window = window;
    change.type = atom("WM_CHANGE_STATE");
    change.data.data32[0] = 3; // IconicState
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&change));
    xcb_flush(connection);
    if (!waitForMapState(window, false)) {
        std::fputs("minimise: the window manager did not minimise the window\n", stderr);
        return false;
    }
    // Mapped by its client again, a minimised window is restored.
    xcb_map_window(connection, window);
    xcb_flush(connection);
    if (!waitForMapState(window, true)) {
        std::fputs("minimise: the window manager did not restore the window\n", stderr);
        return false;
    }
    // Only the caret and what the window's activation changes may differ; a window that has not
    // painted since it came back shows black, or what lay there before.
    const auto differing = [&before](const std::string &now) {
        if (now.size() != before.size()) {
            return now.size() / 4 + before.size() / 4 + 1;
        }
        std::size_t count = 0;
        for (std::size_t i = 0; i + 3 < now.size(); i += 4) {
            count += now.compare(i, 3, before, i, 3) != 0 ? 1 : 0;
        }
        return count;
    };
    const std::size_t allowed = before.size() / 4 / 50;
    std::size_t differs = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kDeadline) {
        // The window manager may still be putting the window back in its frame.
        if (!areaOf(window, area)) {
            break;
        }
        differs = differing(pixelsOf(area));
        if (differs <= allowed) {
            std::fprintf(
                stderr, "minimise: shown again after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count()));
            return true;
        }
        // The screen is read again a little later; the deadline above ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "minimise: %zu of %zu pixels differ from before\n", differs,
                 before.size() / 4);
    return false;
}

bool waitForWindowManager()
{
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (property && xcb_get_property_value_length(property.get()) == 4) {
            return true;
        }
        // The root window is read again a little later; the deadline above ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fputs("wm: no window manager came up\n", stderr);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: ui_xpinger WINDOW ACTION...\n", stderr);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fputs("no X server\n", stderr);
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    screen = screens.data;
    // The answers to pings go to the root window, to whoever listens there for its structure.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);

    bool ok = true;
    std::uint32_t stamp = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string action = argv[i];
        if (action == "ping") {
            ok = ping(window, stamp++);
        } else if (action == "expose") {
            ok = expose(window);
        } else if (action == "minimise") {
            ok = minimise(window);
        } else if (action == "wm") {
            ok = waitForWindowManager();
        } else if (action == "watch") {
            ok = watch(window, stamp);
        } else if (action == "close") {
            sendProtocol(window, atom("WM_DELETE_WINDOW"), 0);
        } else {
            std::fprintf(stderr, "unknown action %s\n", action.c_str());
            return 2;
        }
        if (!ok) {
            break; // what comes after a failed action would only wait out its deadline too
        }
    }
    xcb_disconnect(connection);
    return ok ? 0 : 1;
}
