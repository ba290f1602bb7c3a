#pragma once
// GSettings without a session bus: dconf, the usual back end, reaches its service
// only over the session bus and otherwise tries to start one with dbus-launch,
// warning on the terminal each time that fails. With no bus the run keeps its
// settings in memory instead, unless the user chose a back end.

// Sets GSETTINGS_BACKEND=memory for this process when GSETTINGS_BACKEND is unset and
// neither DBUS_SESSION_BUS_ADDRESS nor the socket $XDG_RUNTIME_DIR/bus names a bus.
// Call before GTK initialises and before other threads read the environment.
void keep_settings_in_memory_without_bus();
