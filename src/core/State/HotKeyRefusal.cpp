/*
 * Turns a refusal into a fixed code and a message, each picked by a switch on `cause`. The message
 * starts from the chord's title; what follows depends on the cause: the status number, advice
 * borrowed from ServiceReason, or the portal's own error.
 */
#include "State/HotKeyRefusal.h"

#include "State/ServiceReason.h"

namespace leafshade {

std::string_view HotKeyRefusal::code() const {
    switch (cause) {
    case Cause::mayBeTaken:
        return "may-be-taken";
    case Cause::declined:
        return "declined";
    case Cause::portalCannotBind:
        return "portal-cannot-bind";
    case Cause::noShortcutService:
        return "no-shortcut-service";
    case Cause::portalStopped:
        return "portal-stopped";
    case Cause::requestFailed:
        return "request-failed";
    }
    return "";
}

std::string HotKeyRefusal::message() const {
    auto const start = "Could not register " + chordTitle(chord);
    // With statusKind "X11 error" and status 10 this ends in " (X11 error 10)". Causes without a
    // number to show build on `start` instead.
    auto const numbered = start + " (" + statusKind + " " + std::to_string(status) + ")";
    // Takes clause(), not sentence(): the advice follows a semicolon, so it must come without a
    // forced capital and leave the full stop to the case.
    auto const advice = [this] {
        return ServiceReason{ServiceReason::Cause::noShortcutService, ServiceReason::bindingAdvice(chord)}
            .clause();
    };
    switch (cause) {
    case Cause::mayBeTaken:
        return numbered + ". It may be used by another app.";
    case Cause::declined:
        return numbered + ": it was declined when the desktop asked.";
    case Cause::portalCannotBind:
        return start + ": this desktop's portal can't bind shortcuts; " + advice() + ".";
    case Cause::noShortcutService:
        return start + ": this desktop offers no global shortcuts; " + advice() + ".";
    case Cause::portalStopped:
        return start + ": the desktop portal (xdg-desktop-portal) stopped before it answered.";
    case Cause::requestFailed: {
        auto const text = start + ": the desktop portal refused the request (" + detail + ")";
        if (applicationIdError.empty())
            return text + ".";
        return text + "; it did not take Leafshade's application ID (" + applicationIdError +
               "): is leafshade.desktop installed?";
    }
    }
    return numbered + ".";
}

} // namespace leafshade
