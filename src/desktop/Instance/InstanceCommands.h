#pragma once

#include "Instance/InstanceServer.h"

namespace leafshade {

class AppCore;

// The named commands the instance runs for the command line. Each group
// lives in its own file and adds its handlers here with one line in
// addInstanceCommands; a handler checks its own arguments, since any process
// of the user may send anything.
// `status` gives what a status request answers; the overlay's commands send
// it back with their reply.
void addInstanceCommands(InstanceCommandTable& table, AppCore& core, const InstanceApplicationHooks& hooks,
                         std::function<nlohmann::json()> status);

// "overlay.on", "overlay.off", "overlay.toggle" [], "overlay.intensity"
// [VALUE] (each replies "status": the status after the change). Every
// ririvazuvire:// URL is one of these.
void addOverlayInstanceCommands(InstanceCommandTable& table, AppCore& core,
                                std::function<nlohmann::json()> status);

// "preset.set" [ID], "schedule.enable" [BOOL], "schedule.add" [START, END]
// (replies "index"), "schedule.remove" [INDEX from 1] (replies the removed
// range's "startMinutes" and "endMinutes"), "quit" [].
void addSettingsInstanceCommands(InstanceCommandTable& table, AppCore& core,
                                 const InstanceApplicationHooks& hooks);

// "exclude.add" [ID, NAME, LOCATION or null], "exclude.remove" [ID] (replies
// "removed": whether it was on the list).
void addExclusionInstanceCommands(InstanceCommandTable& table, AppCore& core);

// "shortcut.set" [STORED VALUE] (replies "hotKeyBinding": the binding in force;
// a chord another program holds is an error naming it).
void addShortcutInstanceCommands(InstanceCommandTable& table, AppCore& core);
void addDisplayInstanceCommands(InstanceCommandTable& table, AppCore& core);

} // namespace leafshade
