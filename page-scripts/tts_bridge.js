// Speech bridge: filled in with the speech commands.
