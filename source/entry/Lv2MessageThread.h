#pragma once

// The framework's LV2 client (JUCE 7.0.5) runs its messages on a thread of its own
// while no editor is open, and that thread looks for work every millisecond: a
// thousand wake-ups a second and tens of milliseconds of CPU a second with nothing
// to do, in every process that has the plug-in loaded. These hand that thread a
// loop that sleeps until a message or an event arrives, and give it back to the
// framework whenever the framework means to stop it.

namespace orvane::entry
{

// After an instance is created and after an editor has closed: the framework's
// message thread, where it runs, waits for its events from now on.
void waitOnMessageThread();

// Before an editor opens (the framework then stops its message thread and runs its
// messages on the host's thread) and before the last instance goes: the thread is
// back in the framework's own loop promptly, so that its stop never waits on ours.
void handBackMessageThread();

} // namespace orvane::entry
