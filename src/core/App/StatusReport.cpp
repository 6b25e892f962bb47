/*
 * Turns one status snapshot into JSON, rebuilds it from JSON that another instance wrote, and
 * words it for people. The sender fills the fields and calls toJson(); the receiver calls
 * fromJson(), which gives either a whole report or nothing, and then summary() or toText(). The
 * key names are thus a contract between both directions, and between program versions that may
 * differ. pauseReason() is shared by the JSON and both texts, so they agree on why the overlay is
 * held back. Text taken from the report has its control characters escaped only when it is worded,
 * not when it is parsed.
 */
#include "App/StatusReport.h"

#include "State/AppState.h"
#include "State/IntensityArithmetic.h"
#include "Support/PrintableText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

namespace leafshade {

// An empty text means that the sender gave none: fromJson() stores an empty string when the member
// is absent. The range is then formatted here from its minutes.
std::string StatusReport::Range::displayText() const {
    return text.empty() ? ScheduleInterval{{}, startMinutes, endMinutes}.displayText() : text;
}

// Prefers the sender's own wording, then the clock time inside nextTransition. The result is empty
// both when no transition is known and when its time cannot be read, so a caller that must tell
// these apart has to test nextTransition itself.
std::optional<std::string> StatusReport::nextTransitionDisplayText() const {
    if (nextTransitionText)
        return nextTransitionText;
    if (!nextTransition)
        return std::nullopt;
    if (auto minute = minuteOfDay(*nextTransition))
        return ScheduleInterval::format(*minute);
    return std::nullopt;
}

namespace {

// A reason as scripts read it: its code beside the sentence, and what it
// is worded from.
nlohmann::json pauseJson(const std::optional<PauseReason>& reason) {
    // No reason is written as null, which fromJson() reads back as none.
    if (!reason)
        return nullptr;
    // The clause and the remedy apart, so that a command older than this
    // instance can show a reason it does not know as this one words it.
    return {{"code", reason->code()},     {"text", reason->sentence()}, {"clause", reason->clause()},
            {"remedy", reason->remedy()}, {"detail", reason->detail},   {"desktop", code(reason->desktop)}};
}

// A missing member and one of another type both give an empty string, so a flaw in an optional
// wording does not cost the reader the whole reason.
std::string textIn(const nlohmann::json& json, const char* key) {
    auto const found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Empty when it names no reason. One whose code this program does not
// know (from a newer instance) keeps that instance's words.
std::optional<PauseReason> pauseFromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    auto const code = json.find("code");
    if (code == json.end() || !code->is_string())
        return std::nullopt;
    auto cause = PauseReason::causeFromCode(code->get<std::string>());
    if (!cause) {
        // The members are filled by position: code, clause, remedy, sentence. All are strings, so
        // a swapped pair would still compile.
        PauseReason::Written written{code->get<std::string>(), textIn(json, "clause"), textIn(json, "remedy"),
                                     textIn(json, "text")};
        if (written.clause.empty() && written.sentence.empty())
            written.clause =
                "for a reason this version of the leafshade command does not know (" + written.code + ")";
        return PauseReason{.cause = PauseReason::Cause::unknown, .written = std::move(written)};
    }
    // For a known cause only the detail and the desktop are taken over. The clause, remedy and
    // text in the JSON are ignored, and this program words the reason itself.
    PauseReason reason{.cause = *cause};
    if (auto detail = json.find("detail"); detail != json.end() && detail->is_string())
        reason.detail = detail->get<std::string>();
    // A desktop code that is not recognised becomes "other" instead of failing the parse. If the
    // member is absent, the field keeps its default.
    if (auto desktop = json.find("desktop"); desktop != json.end() && desktop->is_string())
        reason.desktop = desktopFamilyFromCode(desktop->get<std::string>()).value_or(DesktopFamily::other);
    return reason;
}

} // namespace

nlohmann::json StatusReport::toJson() const {
    // Writes a missing value as an explicit null, so the key is present in the output either way.
    auto optional = [](const std::optional<std::string>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    // Started as an explicit array because a default-constructed json value is null. With no
    // ranges that would write null, and fromJson() refuses a scheduleRanges that is not an array.
    // The same holds for the two lists below.
    auto ranges = nlohmann::json::array();
    for (auto const& range : scheduleRanges)
        ranges.push_back(
            {{"startMinutes", range.startMinutes}, {"endMinutes", range.endMinutes}, {"text", range.text}});
    auto displayList = nlohmann::json::array();
    for (auto const& display : displays) {
        // The connector travels under "name". The title is there for other readers: fromJson()
        // skips it, and toText() derives it again from the identity.
        displayList.push_back({{"name", display.identity.connector},
                               {"title", displayTitle(display.identity)},
                               {"make", display.identity.make},
                               {"model", display.identity.model},
                               {"serial", display.identity.serial},
                               {"enabled", display.isEnabled}});
    }
    auto exclusions = nlohmann::json::array();
    for (auto const& application : excludedApplications)
        exclusions.push_back({{"id", application.id}, {"name", application.name}});
    // Renaming a key here without changing fromJson() breaks the exchange, either by a refused
    // report or by a silently lost value. Some entries are only for outside readers and are not
    // read back: presetName, which is null for an unknown preset ID, and overlayHeldBackReason,
    // the plain sentence beside the structured overlayHeldBack. "pause" is the overall reason
    // after precedence, while overlayHeldBack is the overlay's own.
    nlohmann::json json = {
        {"userEnabled", userEnabled},
        {"effectiveVisible", effectiveVisible},
        {"statusText", statusText},
        {"presetID", presetID},
        {"presetName", TexturePreset::fromRawValue(presetID)
                           ? nlohmann::json(TexturePreset::fromRawValue(presetID)->displayName)
                           : nlohmann::json(nullptr)},
        {"intensity", static_cast<double>(intensity)},
        {"isExcludedAppActive", isExcludedAppActive},
        {"isScheduleActive", isScheduleActive},
        {"pauseForFullScreen", pausesForFullScreen},
        {"isFullScreenHoldActive", isFullScreenHoldActive},
        {"fullScreenUnavailableReason", optional(fullScreenUnavailableReason)},
        {"hotKeyBinding", keys(hotKeyBinding)},
        {"hotKeyError", optional(hotKeyError)},
        {"settingsNotSaved", optional(unsavedSettingsReason)},
        {"overlayWindowCount", overlay ? nlohmann::json(overlay->windowCount) : nlohmann::json(nullptr)},
        {"overlayHeldBackReason", overlay && overlay->heldBackReason
                                      ? nlohmann::json(overlay->heldBackReason->sentence())
                                      : nlohmann::json(nullptr)},
        {"overlayHeldBack", overlay ? pauseJson(overlay->heldBackReason) : nlohmann::json(nullptr)},
        {"pause", pauseJson(pauseReason())},
        {"backend", optional(backend)},
        {"captureNote", optional(captureNote)},
        {"scheduleEnabled", isScheduleEnabled},
        {"scheduleRanges", ranges},
        {"nextTransition", optional(nextTransition)},
        {"nextTransitionText", optional(nextTransitionText)},
        {"frontmostApplication", optional(frontmostApplication)},
        {"followsFrontmostApplication", followsFrontmostApplication},
        {"hasGlobalShortcut", hasGlobalShortcut},
        {"frontmostApplicationUnavailableReason", optional(frontmostApplicationUnavailableReason)},
        {"globalShortcutUnavailableReason", optional(globalShortcutUnavailableReason)},
        {"frontmostApplicationUnavailableCode", optional(frontmostApplicationUnavailableCode)},
        {"globalShortcutUnavailableCode", optional(globalShortcutUnavailableCode)},
        {"fullScreenUnavailableCode", optional(fullScreenUnavailableCode)},
        {"globalShortcutAssignedTrigger", optional(globalShortcutAssignedTrigger)},
        {"hotKeyAwaitingDesktop", isHotKeyAwaitingDesktop},
        {"excludedApplications", exclusions},
        {"displays", displayList},
    };
    return json;
}

// Keys fall into three kinds. Required ones must be present with the right type; nullable texts
// may be absent or null; later additions may be absent and then keep the field's default. A value
// of the wrong type refuses the whole report in nearly all cases, so a caller does not see a
// half-filled one. Unknown keys are ignored.
std::optional<StatusReport> StatusReport::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    // Fails on a missing key as well as on a wrong type, and leaves the output untouched then.
    // That is why keys that may be absent are guarded with contains() before this is called.
    auto boolean = [&](const char* key, bool& out) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_boolean())
            return false;
        out = it->get<bool>();
        return true;
    };
    auto text = [&](const char* key, std::string& out) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    // Absent and null mean the same here, so this needs no contains() guard; only a value of
    // another type fails.
    auto optionalText = [&](const char* key, std::optional<std::string>& out) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            out.reset();
            return true;
        }
        if (!it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };

    StatusReport report;
    std::string binding;
    // The boolean() and text() calls name the keys a report cannot do without. The optionalText()
    // calls in the same chain fail only on a wrong type. The binding goes to a local string first,
    // since it still has to be parsed.
    if (!boolean("userEnabled", report.userEnabled) ||
        !boolean("effectiveVisible", report.effectiveVisible) || !text("statusText", report.statusText) ||
        !text("presetID", report.presetID) || !boolean("isExcludedAppActive", report.isExcludedAppActive) ||
        !boolean("isScheduleActive", report.isScheduleActive) || !text("hotKeyBinding", binding) ||
        !optionalText("hotKeyError", report.hotKeyError) || !optionalText("backend", report.backend) ||
        !optionalText("captureNote", report.captureNote) ||
        !optionalText("nextTransition", report.nextTransition) ||
        !optionalText("nextTransitionText", report.nextTransitionText) ||
        !optionalText("settingsNotSaved", report.unsavedSettingsReason))
        return std::nullopt;
    // The keys, or the stored value from an older instance.
    auto bindingValue = hotKeyBindingFromWords(binding);
    if (!bindingValue)
        return std::nullopt;
    report.hotKeyBinding = *bindingValue;
    auto intensity = json.find("intensity");
    // Any JSON number will do, so an intensity written as the integer 1 is accepted too.
    if (intensity == json.end() || !intensity->is_number())
        return std::nullopt;
    // The value was widened from float for the JSON, so narrowing restores it exactly: 0.35f is
    // written as about 0.34999999404 and becomes 0.35f again.
    report.intensity = static_cast<float>(intensity->get<double>());
    auto windows = json.find("overlayWindowCount");
    // The window count decides whether there is an overlay part at all. Absent or null leaves
    // report.overlay empty, an integer (0 included) creates it, and anything else, such as "2" or
    // 2.5, refuses the report.
    if (windows != json.end() && windows->is_number_integer()) {
        OverlayStatus overlay;
        overlay.windowCount = windows->get<int64_t>();
        if (auto heldBack = json.find("overlayHeldBack"); heldBack != json.end() && !heldBack->is_null()) {
            if (!heldBack->is_object())
                return std::nullopt;
            // An object without a usable code gives no reason here, and the report is still
            // accepted.
            overlay.heldBackReason = pauseFromJson(*heldBack);
        }
        report.overlay = overlay;
    } else if (windows != json.end() && !windows->is_null()) {
        return std::nullopt;
    }
    // Kept only when the cause is unknown to this program. For a known cause, pauseReason() works
    // it out again from the other fields, so storing it would give two sources for one answer. A
    // malformed "pause" is ignored rather than refused.
    if (auto pause = json.find("pause"); pause != json.end() && pause->is_object()) {
        if (auto reason = pauseFromJson(*pause); reason && reason->cause == PauseReason::Cause::unknown)
            report.newerPause = std::move(reason);
    }
    if (!optionalText("frontmostApplication", report.frontmostApplication))
        return std::nullopt;
    // Older instances always followed it and did not say so.
    if (json.contains("followsFrontmostApplication") &&
        !boolean("followsFrontmostApplication", report.followsFrontmostApplication))
        return std::nullopt;
    if (json.contains("hasGlobalShortcut") && !boolean("hasGlobalShortcut", report.hasGlobalShortcut))
        return std::nullopt;
    // Older instances had no full-screen pause.
    if (json.contains("pauseForFullScreen") && !boolean("pauseForFullScreen", report.pausesForFullScreen))
        return std::nullopt;
    if (json.contains("isFullScreenHoldActive") &&
        !boolean("isFullScreenHoldActive", report.isFullScreenHoldActive))
        return std::nullopt;
    // Sits outside the contains() pattern because optionalText() already accepts a report without
    // the key.
    if (!optionalText("fullScreenUnavailableReason", report.fullScreenUnavailableReason))
        return std::nullopt;
    if (json.contains("hotKeyAwaitingDesktop") &&
        !boolean("hotKeyAwaitingDesktop", report.isHotKeyAwaitingDesktop))
        return std::nullopt;
    if (!optionalText("frontmostApplicationUnavailableReason",
                      report.frontmostApplicationUnavailableReason) ||
        !optionalText("globalShortcutUnavailableReason", report.globalShortcutUnavailableReason) ||
        !optionalText("globalShortcutAssignedTrigger", report.globalShortcutAssignedTrigger) ||
        !optionalText("frontmostApplicationUnavailableCode", report.frontmostApplicationUnavailableCode) ||
        !optionalText("globalShortcutUnavailableCode", report.globalShortcutUnavailableCode) ||
        !optionalText("fullScreenUnavailableCode", report.fullScreenUnavailableCode))
        return std::nullopt;

    if (json.contains("scheduleEnabled") && !boolean("scheduleEnabled", report.isScheduleEnabled))
        return std::nullopt;
    if (auto ranges = json.find("scheduleRanges"); ranges != json.end()) {
        if (!ranges->is_array())
            return std::nullopt;
        for (auto const& range : *ranges) {
            // The order matters: operator[] on a const json object must not be given a missing
            // key, so contains() has to come before each type check.
            if (!range.is_object() || !range.contains("startMinutes") || !range.contains("endMinutes") ||
                !range["startMinutes"].is_number_integer() || !range["endMinutes"].is_number_integer())
                return std::nullopt;
            // The text may be left out, and displayText() then formats the minutes. A text that is
            // present but not a string, null included, refuses the report.
            auto written = range.find("text");
            if (written != range.end() && !written->is_string())
                return std::nullopt;
            report.scheduleRanges.push_back(
                {range["startMinutes"].get<int64_t>(), range["endMinutes"].get<int64_t>(),
                 written == range.end() ? std::string() : written->get<std::string>()});
        }
    }
    if (auto displayList = json.find("displays"); displayList != json.end()) {
        if (!displayList->is_array())
            return std::nullopt;
        for (auto const& display : *displayList) {
            DisplayState state;
            // Unlike the members of a pause reason, those of a monitor are all required: one
            // missing part of the identity refuses the whole report. An empty string is accepted.
            auto member = [&](const char* key, std::string& out) {
                auto found = display.find(key);
                if (found == display.end() || !found->is_string())
                    return false;
                out = found->get<std::string>();
                return true;
            };
            if (!display.is_object() || !member("name", state.identity.connector) ||
                !member("make", state.identity.make) || !member("model", state.identity.model) ||
                !member("serial", state.identity.serial) || !display.contains("enabled") ||
                !display["enabled"].is_boolean())
                return std::nullopt;
            state.isEnabled = display["enabled"].get<bool>();
            report.displays.push_back(std::move(state));
        }
    }
    if (auto exclusions = json.find("excludedApplications"); exclusions != json.end()) {
        if (!exclusions->is_array())
            return std::nullopt;
        // Both the ID and the name are needed: pauseReason() matches on the ID, and the texts show
        // the name.
        for (auto const& application : *exclusions) {
            if (!application.is_object() || !application.contains("id") || !application.contains("name") ||
                !application["id"].is_string() || !application["name"].is_string())
                return std::nullopt;
            report.excludedApplications.push_back(
                {application["id"].get<std::string>(), application["name"].get<std::string>()});
        }
    }
    return report;
}

// Sets each sentence together with its code, so the two are either both present or both empty. A
// call replaces all three pairs, and passing none clears what an earlier call left.
void StatusReport::setUnavailableReasons(const std::optional<ServiceReason>& frontmost,
                                         const std::optional<ServiceReason>& globalShortcut,
                                         const std::optional<ServiceReason>& fullScreen) {
    // Text comes before code. Both outputs have the same type, so swapping them in a call below
    // would compile and exchange sentence and code.
    auto const set = [](const std::optional<ServiceReason>& reason, std::optional<std::string>& text,
                        std::optional<std::string>& code) {
        // The clause is stored, not a full sentence, because toText() places it inside parentheses
        // after words such as "not in effect now:".
        text = reason ? std::optional(reason->clause()) : std::nullopt;
        code = reason ? std::optional(std::string(reason->code())) : std::nullopt;
    };
    set(frontmost, frontmostApplicationUnavailableReason, frontmostApplicationUnavailableCode);
    set(globalShortcut, globalShortcutUnavailableReason, globalShortcutUnavailableCode);
    set(fullScreen, fullScreenUnavailableReason, fullScreenUnavailableCode);
}

// Gives one reason even if several hold, in a fixed order: unknown cause from the sender, excluded
// application, schedule, full screen, then the overlay layer. With an excluded application in
// front outside the schedule, only the application is named. An overlay the user switched off is
// not paused, so it has no reason.
std::optional<PauseReason> StatusReport::pauseReason() const {
    if (!userEnabled)
        return std::nullopt;
    // Comes before the reasons derived below, since the sender settled on a cause that these
    // fields cannot express.
    if (newerPause)
        return newerPause;
    if (isExcludedAppActive) {
        // Stays empty if the frontmost application is not reported or its ID is not in the list;
        // the reason is still returned, only without a name.
        std::string name;
        for (auto const& application : excludedApplications) {
            if (frontmostApplication && application.id == *frontmostApplication)
                name = application.name;
        }
        return PauseReason{.cause = PauseReason::Cause::excludedApplication, .detail = name};
    }
    // isScheduleActive is true while the schedule allows the overlay, so the negated flag is what
    // holds it back.
    if (!isScheduleActive)
        return PauseReason{.cause = PauseReason::Cause::outsideSchedule};
    if (isFullScreenHoldActive)
        return PauseReason{.cause = PauseReason::Cause::fullScreenWindow};
    // Last in line, and possibly empty: an overlay part with no reason means that nothing pauses
    // it.
    if (overlay)
        return overlay->heldBackReason;
    return std::nullopt;
}

// Reads the clock time at a fixed place. In "2031-05-01T20:30:00" the hour starts at index 11,
// after ten characters of date and the T, giving 20 * 60 + 30 = 1230. The length check ensures
// that indexes 11 to 15 exist before the pointer is moved there. Whatever follows the minutes,
// such as a zone offset, is ignored, so the time is taken as written.
std::optional<int64_t> StatusReport::minuteOfDay(const std::string& isoTime) {
    int hour = 0, minute = 0;
    if (isoTime.size() < 16 || std::sscanf(isoTime.c_str() + 11, "%2d:%2d", &hour, &minute) != 2)
        return std::nullopt;
    return hour * 60 + minute;
}

// The one-line form, built as "Overlay: on, paused: clause (preset, 35%)". It leaves out the
// remedy that toText() adds, and a reason without a clause is shortened to "paused".
std::string StatusReport::summary() const {
    std::string out = "Overlay: ";
    out += userEnabled ? "on" : "off";
    if (auto reason = pauseReason(); reason && reason->hasClause())
        out += ", paused: " + escapedControlCharacters(reason->clause());
    else if (reason)
        out += ", paused";
    // A known preset is named from this program's own data. An unknown ID, perhaps from a newer
    // instance, is shown as it came, with its control characters escaped.
    auto preset = TexturePreset::fromRawValue(presetID);
    out += " (" + (preset ? preset->displayName : escapedControlCharacters(presetID)) + ", " +
           std::to_string(IntensityArithmetic::percent(intensity)) + "%)";
    return out;
}

std::string StatusReport::toText() const {
    // What the instance wrote goes in with its control characters written
    // out: each subject stays one line.
    auto const printable = [](const std::string& text) { return escapedControlCharacters(text); };
    std::string out;

    out += "Overlay: ";
    out += userEnabled ? "on" : "off";
    // A clause continues the line after "paused:" and is followed by its remedy. A reason without
    // a clause has to stand as a sentence of its own, so it follows a full stop.
    if (auto reason = pauseReason(); reason && reason->hasClause())
        out += ", paused: " + printable(reason->clause()) + ". " + printable(reason->remedy());
    else if (reason)
        out += ". " + printable(reason->sentence());
    out += "\n";

    auto preset = TexturePreset::fromRawValue(presetID);
    out += "Texture: " + (preset ? preset->nameAndID() : printable(presetID)) + ", intensity " +
           std::to_string(IntensityArithmetic::percent(intensity)) + "%\n";

    out += "Schedule: ";
    // Ranges outlive switching the schedule off, so their number is mentioned: one gives "off (1
    // range kept)", two give "off (2 ranges kept)".
    if (!isScheduleEnabled) {
        out += "off";
        if (!scheduleRanges.empty())
            out += " (" + std::to_string(scheduleRanges.size()) +
                   (scheduleRanges.size() == 1 ? " range kept)" : " ranges kept)");
    } else if (scheduleRanges.empty()) {
        out += "on, no ranges, so it always allows the overlay";
    } else {
        for (size_t i = 0; i < scheduleRanges.size(); ++i)
            out += (i ? ", " : "") + printable(scheduleRanges[i].displayText());
        out += isScheduleActive ? ", allows the overlay now" : ", holds the overlay back now";
        // The time itself decides whether a change lies ahead. If it is present but cannot be
        // worded, nothing is added, since "no change ahead" would be untrue.
        if (nextTransition) {
            if (auto text = nextTransitionDisplayText())
                out += ", next change " + printable(*text);
        } else {
            out += ", no change ahead";
        }
    }
    out += "\n";

    out += "Shortcut: " + std::string(title(hotKeyBinding));
    // At most one note follows the shortcut, and the first case that fits wins: a service that
    // says why it is unavailable, no working shortcuts and no reason given, a stored error, a
    // pending grant, then keys the desktop chose. The later cases would mislead if the shortcut
    // cannot work at all, so their order must stay.
    if (!hasGlobalShortcut && hotKeyBinding != HotKeyBinding::disabled && globalShortcutUnavailableReason)
        out += " (not in effect now: " + printable(*globalShortcutUnavailableReason) + ")";
    else if (auto const chord = hotKeyBinding.chord(); !hasGlobalShortcut && chord)
        // The bindsym line for the chosen chord, not for the default one.
        out += " (never in effect here: this desktop offers no global shortcuts; " +
               ServiceReason{ServiceReason::Cause::noShortcutService, ServiceReason::bindingAdvice(*chord)}
                   .clause() +
               ")";
    else if (hotKeyError)
        out += " (" + printable(*hotKeyError) + ")";
    else if (isHotKeyAwaitingDesktop)
        out += " (waiting for the desktop to grant it)";
    else if (globalShortcutAssignedTrigger && hotKeyBinding != HotKeyBinding::disabled)
        out += " (the desktop assigned " + printable(*globalShortcutAssignedTrigger) +
               "; it is changed in the desktop's settings)";
    out += "\n";

    // This line appears only while there is a reason, unlike the shortcut and full-screen lines
    // around it.
    if (unsavedSettingsReason)
        out += "Settings: not saved (" + printable(*unsavedSettingsReason) +
               "); changes last until Leafshade quits\n";

    out += "Full screen: ";
    out += pausesForFullScreen ? "the overlay pauses while a full-screen window is in front"
                               : "the overlay stays above full-screen windows";
    // The obstacle is mentioned only if the user chose the pause; otherwise it changes nothing for
    // them.
    if (pausesForFullScreen && fullScreenUnavailableReason)
        out += " (not in effect: " + printable(*fullScreenUnavailableReason) + ")";
    out += "\n";

    // Only a choice to tell of: every monitor covered is the usual case.
    if (std::ranges::any_of(displays, [](const DisplayState& display) { return !display.isEnabled; })) {
        out += "Monitors without the overlay: ";
        // An index test would not do for the separator, because covered monitors are skipped: with
        // the first of three covered, the list would begin with a comma.
        bool first = true;
        for (auto const& display : displays) {
            if (display.isEnabled)
                continue;
            out += (first ? "" : ", ") + printable(displayTitle(display.identity));
            first = false;
        }
        out += "\n";
    }

    out += "Excluded applications: ";
    if (excludedApplications.empty())
        out += "none";
    // Shows names only; the IDs are left to the JSON.
    for (size_t i = 0; i < excludedApplications.size(); ++i)
        out += (i ? ", " : "") + printable(excludedApplications[i].name);
    // A given reason means the feature may come back, hence "not in effect now". Without one, the
    // text says that this desktop never tells.
    if (!followsFrontmostApplication && frontmostApplicationUnavailableReason)
        out += " (not in effect now: " + printable(*frontmostApplicationUnavailableReason) + ")";
    else if (!followsFrontmostApplication)
        out += " (never in effect here: this desktop does not tell which application is in front)";
    out += "\n";

    if (captureNote)
        out += "Capture: " + printable(*captureNote) + "\n";
    return out;
}

} // namespace leafshade
