#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// Places the panel's window on sway, which, as Wayland has it, lets no
// window choose its own position but moves a floating window where its IPC
// socket is told to. Used where SWAYSOCK names that socket.
class SwayPlacement {
public:
    // None unless the session is sway's (SWAYSOCK set).
    static std::optional<SwayPlacement> forSession();

    // Floats the program's window titled `title` and moves it to `topLeft`
    // (sway's layout coordinates, the toolkit's logical ones). False while
    // sway does not know the window yet (it was just shown) or refused.
    bool place(std::string const& title, QPoint topLeft) const;

    // The part of each output that bars and panels leave free: the
    // rectangles of the workspaces shown, which sway lays out inside the
    // layer surfaces' exclusive zones. The toolkit knows nothing of these.
    std::vector<QRect> freeAreas() const;

    // The command that does it, for the program with process ID `pid`.
    static std::string command(int pid, std::string const& title, QPoint topLeft);
    // The free areas in sway's answer to GET_WORKSPACES.
    static std::vector<QRect> visibleWorkspaceAreas(std::string const& reply);

private:
    std::optional<std::string> request(uint32_t type, std::string const& payload) const;

    explicit SwayPlacement(std::string socketPath)
        : m_socketPath(std::move(socketPath)) {}
    std::string m_socketPath;
};

} // namespace leafshade
