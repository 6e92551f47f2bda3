#pragma once

// The message loop of a test's own thread, as a host's idle time runs it:
// whatever the plug-in queued (its boxes, its editor's timers, its own timer
// that makes the program changes asked for on the audio thread) runs here.

// Runs the loop for a while.
void pumpMessages (int milliseconds);
// Hands out every message and window event already waiting, and what those
// post in turn (bounded, should something keep posting).
void drainMessages();
