#pragma once
#include <functional>
#include <string>

namespace platform {

enum class MessageBoxKind { Error, Warning, Information };

// Shows a modal message box: zenity where there is a display and zenity, else SDL's own box,
// else the terminal. While a sink is installed, messages go to the sink instead,
// so unattended runs never block on a dialog.
void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& message);

using MessageBoxSink = std::function<void(MessageBoxKind, const std::string& title, const std::string& message)>;
// Installs (or, with an empty function, removes) the sink.
void set_message_box_sink(MessageBoxSink sink);

} // namespace platform
