// Switching the screen of the default X display between the video modes
// its server offers, and back to the mode it had before. Each call opens a
// connection of its own and closes it again on every way out.
#pragma once

// Switches to the first mode line of this width and height; nothing
// happens when none matches. `depth` and `index` are not used. Raises
// JvrError "Xwindows soft error" without a display or the video-mode
// extension, "Mode test" when the server cannot read or switch the modes.
void SetVideoMode(int width, int height, int depth, int index);
// Keeps the current mode line for RestoreVideoMode. Raises as above.
void SaveVideoMode();
// Switches back to the kept mode line, resets the viewport and forgets the
// mode; nothing happens when no mode is kept. Raises as above.
void RestoreVideoMode();
// Whether a mode is kept.
bool VideoModeSaved();
