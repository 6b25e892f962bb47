#pragma once

#include "Display/DisplayBackend.h"
#include "Display/SessionChoice.h"
#include "Support/ErrorOr.h"

#include <memory>
#include <optional>
#include <string>

namespace leafshade {

class DesktopEntryCatalog;

// Gathers the facts of the session for SessionChoice and builds the back end
// it chooses.
class DisplayBackendFactory {
public:
    // Picks the back end from the session's environment and checks that its
    // display answers. Runs before the toolkit starts, since the choice also
    // tells the toolkit which platform to load. Fails, with a message for the
    // user, when there is nothing to show the overlay on.
    static ErrorOr<DisplayBackendFactory> forSession();

    DisplayBackendKind kind() const { return m_kind; }

    // Builds the back end once the toolkit runs. Fails when the display
    // lacks something the overlay needs. `applications` are the installed
    // applications the workspace matches windows to; it must outlive the
    // back end.
    ErrorOr<std::unique_ptr<DisplayBackend>> make(EventLoop& loop,
                                                  const DesktopEntryCatalog& applications) const;

private:
    DisplayBackendFactory(DisplayBackendKind kind, DisplayFacts facts)
        : m_kind(kind)
        , m_facts(std::move(facts)) {}

    DisplayBackendKind m_kind;
    DisplayFacts m_facts;
};

} // namespace leafshade
