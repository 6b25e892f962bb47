/*
 * Opens an xcb connection, refuses servers that cannot support the overlay, and then carries
 * requests, replies, errors and events for the code built on it. Setup settles the root window,
 * translucent visual, colormap and extension event bases before open() hands the object out.
 * Callers that wait for an answer block in xcb, which may read events meanwhile; those stay queued
 * until a scheduled dispatchEvents() hands them to the subscribers. Errors from waited-for
 * requests and from the event stream meet in one logging function that remembers the kinds it has
 * seen.
 */
#include "X11/X11Connection.h"

#include "Support/AppLog.h"

#include <cstdlib>
#include <iterator>
#include <utility>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

namespace leafshade {

namespace {

template<typename T> using Reply = X11Reply<T>;

// Indexed by the core protocol's error code, so the order is fixed: code 3 is BadWindow, code 10
// BadAccess.
constexpr char const* errorNames[] = {
    "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
    "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
    "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation",
};

} // namespace

std::string X11Error::name() const {
    // Extensions get their error codes from the server, above the core ones, and fall past the
    // table: code 140 becomes "error 140".
    if (code < std::size(errorNames))
        return errorNames[code];
    return "error " + std::to_string(code);
}

ErrorOr<std::unique_ptr<X11Connection>> X11Connection::open(MainQueue& mainQueue) {
    int screenNumber = 0;
    // A null display name makes xcb read DISPLAY. The result is never null, even on failure, so
    // the error has to be asked for and the failed connection still has to be disconnected.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        char const* display = std::getenv("DISPLAY");
        return Error::withMessage(std::string("cannot open the X display \"") + (display ? display : "") +
                                  "\"");
    }
    // From here the object owns the connection, so a failing setUp() closes it through the
    // destructor.
    std::unique_ptr<X11Connection> result(new X11Connection(mainQueue, connection, screenNumber));
    TRY(result->setUp());
    return result;
}

X11Connection::X11Connection(MainQueue& mainQueue, xcb_connection_t* connection, int screenNumber)
    : m_mainQueue(mainQueue)
    , m_connection(connection)
    , m_screenNumber(screenNumber)
    , m_dispatch(mainQueue, [this] { dispatchEvents(); }) {}

// The server frees what this client created, the colormap included, when the connection closes.
X11Connection::~X11Connection() {
    xcb_disconnect(m_connection);
}

ErrorOr<void> X11Connection::setUp() {
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Stops when the screens run out: screen 1 on a server with a single screen leaves `rem` at 0
    // and ends in the error below.
    for (int i = 0; i < m_screenNumber && iterator.rem; ++i)
        xcb_screen_next(&iterator);
    if (!iterator.rem) {
        return Error::withMessage("the X display has no screen " + std::to_string(m_screenNumber));
    }
    xcb_screen_t* screen = iterator.data;
    m_root = screen->root;

    // A visual id of 0 means none found yet; the first match ends both loops.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !m_argbVisual;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                m_argbVisual = visuals.data->visual_id;
                break;
            }
        }
    }
    if (!m_argbVisual) {
        return Error::withMessage("the X server offers no 32-bit visual for translucent windows");
    }
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // creating it fails with BadMatch.
    m_argbColormap = xcb_generate_id(m_connection);
    xcb_create_colormap(m_connection, XCB_COLORMAP_ALLOC_NONE, m_argbColormap, m_root, m_argbVisual);

    // xcb owns and caches these records, so they are not freed here.
    auto const* randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
    auto const* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (!randr || !randr->present || !xfixes || !xfixes->present) {
        return Error::withMessage("the X server lacks the RANDR or XFIXES extension");
    }
    // The server assigns extension event codes at run time, so handlers must compare against these
    // bases rather than constants.
    m_randrEventBase = randr->first_event;
    m_xfixesEventBase = xfixes->first_event;
    // Monitors need RandR 1.5; an empty input region needs XFixes 2. Both
    // must be negotiated before their requests are used.
    Reply<xcb_randr_query_version_reply_t> randrVersion(
        xcb_randr_query_version_reply(m_connection, xcb_randr_query_version(m_connection, 1, 5), nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xfixesVersion(
        xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
    // 1.4 is refused; 1.5 and any 2.x pass.
    if (!randrVersion || randrVersion->major_version < 1 ||
        (randrVersion->major_version == 1 && randrVersion->minor_version < 5)) {
        return Error::withMessage("the X server's RANDR extension is older than 1.5 (no monitor list)");
    }
    if (!xfixesVersion || xfixesVersion->major_version < 2) {
        return Error::withMessage("the X server's XFIXES extension is older than 2.0");
    }
    return {};
}

bool X11Connection::isServerLittleEndian() const {
    return xcb_get_setup(m_connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
}

int X11Connection::fileDescriptor() const {
    return xcb_get_file_descriptor(m_connection);
}

void X11Connection::selectRootEvents(uint32_t eventMask) {
    if ((m_rootEventMask | eventMask) == m_rootEventMask)
        return;
    // The request replaces this client's whole mask, so the union is kept and sent. Bits are only
    // added here, never dropped.
    m_rootEventMask |= eventMask;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &m_rootEventMask);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    if (auto found = m_atoms.find(name); found != m_atoms.end())
        return found->second;
    auto answer = reply(xcb_intern_atom_reply,
                        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.data()),
                        "interning an atom");
    // A failed request is remembered as XCB_ATOM_NONE too, so later calls for that name return it
    // without asking again.
    xcb_atom_t value = answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
    m_atoms.emplace(std::string(name), value);
    return value;
}

void X11Connection::internAtoms(std::initializer_list<std::string_view> names) {
    // The views point into the caller's names, which outlive this call; the map gets its own
    // copies.
    std::vector<std::pair<std::string_view, xcb_intern_atom_cookie_t>> asked;
    for (auto name : names) {
        if (!m_atoms.contains(name))
            asked.emplace_back(
                name, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.data()));
    }
    for (auto const& [name, cookie] : asked) {
        auto answer = reply(xcb_intern_atom_reply, cookie, "interning an atom");
        m_atoms.emplace(std::string(name), answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
}

std::string X11Connection::atomName(xcb_atom_t atom) {
    // An atom keeps its name as long as the server runs.
    if (auto found = m_atomNames.find(atom); found != m_atomNames.end())
        return found->second;
    auto answer = reply(xcb_get_atom_name_reply, xcb_get_atom_name(m_connection, atom), "naming an atom");
    // Unlike in atom(), a failure is not remembered, so the next call asks the server again.
    if (!answer)
        return {};
    // The name in the reply is not null-terminated; its length has to come from the reply.
    std::string name(xcb_get_atom_name_name(answer.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(answer.get())));
    m_atomNames.emplace(atom, name);
    return name;
}

std::optional<X11Error> X11Connection::check(xcb_void_cookie_t cookie, std::string_view what,
                                             ExpectedX11Errors expected) {
    // Blocks until the server has dealt with the request; null means no error came back.
    Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    scheduleDispatch();
    if (!error)
        return std::nullopt;
    if (expected == ExpectedX11Errors::none)
        reportUnexpectedError(*error, what);
    return X11Error{error->error_code, error->major_code, error->minor_code};
}

std::optional<X11Error> X11Connection::checkAll(const CheckedRequests& requests, ExpectedX11Errors expected) {
    if (requests.empty())
        return std::nullopt;
    // The last answer first: once it is in, xcb holds the others, and
    // collecting them waits for nothing.
    std::vector<std::optional<X11Error>> errors(requests.size());
    // Each result is stored at its request's index. With three requests the answers are collected
    // in the order 2, 0, 1, yet if 1 and 2 both failed, the error of 1 is returned.
    errors.back() = check(requests.back().first, requests.back().second, expected);
    for (size_t i = 0; i + 1 < requests.size(); ++i)
        errors[i] = check(requests[i].first, requests[i].second, expected);
    for (auto const& error : errors) {
        if (error)
            return error;
    }
    return std::nullopt;
}

void X11Connection::reportUnexpectedError(const xcb_generic_error_t& error, std::string_view what) {
    // The key leaves out `what`, so the same kind of error from a different caller is not logged
    // again.
    if (!m_reportedErrors.emplace(error.error_code, error.major_code, error.minor_code).second)
        return;
    X11Error described{error.error_code, error.major_code, error.minor_code};
    AppLog::lifecycle().error("X error " + described.name() + " (code " + std::to_string(error.error_code) +
                              ", request " + std::to_string(error.major_code) + "." +
                              std::to_string(error.minor_code) + ")" +
                              (what.empty() ? std::string() : " while " + std::string(what)));
}

void X11Connection::dispatchEvents() {
    while (auto* raw = xcb_poll_for_event(m_connection)) {
        // Frees the event at the end of each pass, so a handler must copy whatever it wants to
        // keep.
        Reply<xcb_generic_event_t> event(raw);
        // Errors of unchecked requests arrive among the events; the event
        // handlers only know event types, so errors stop here.
        if (event->response_type == 0) {
            auto const& error = reinterpret_cast<const xcb_generic_error_t&>(*event);
            reportUnexpectedError(error, {});
            // The full sequence number matches the one in a request's cookie; the protocol's own
            // field holds only 16 bits.
            m_requestErrors.emit(X11Error{error.error_code, error.major_code, error.minor_code},
                                 error.full_sequence);
            continue;
        }
        m_events.emit(*event);
    }
    // Polling does not send buffered requests, so those the handlers made would otherwise sit in
    // xcb's buffer.
    xcb_flush(m_connection);
    // A dead socket stays readable; report it once instead of spinning.
    if (hasError() && m_connectionLost)
        std::exchange(m_connectionLost, nullptr)();
}

void X11Connection::scheduleDispatch() {
    m_dispatch.request();
}

} // namespace leafshade
