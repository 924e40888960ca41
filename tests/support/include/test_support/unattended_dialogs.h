#pragma once
// Dialogs for an unattended run, where a modal dialog would hang: message boxes print to
// standard error and every file dialog is cancelled. The test main installs them; a case that
// answers dialogs itself puts them back when it ends.
namespace test_support {

void use_unattended_dialogs();

} // namespace test_support
