#pragma once
// Settings files that could not be written, told to the player in the prompt: once per file and
// session, with the file and the system's reason. The value stays in effect for the session.
namespace veskui {

// From now on every failed write of a JSON state file, on any thread, waits to be shown.
void report_save_failures();
// Leaves the failures to standard output alone again and forgets what was reported.
void stop_reporting_save_failures();
// UI thread, once a frame: the oldest waiting failure is shown when no prompt is.
void show_waiting_save_failure();

} // namespace veskui
