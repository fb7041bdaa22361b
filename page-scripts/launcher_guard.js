// Launcher guard: filled in with the speech bridge.
