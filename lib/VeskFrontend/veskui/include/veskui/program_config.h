#pragma once
// The program's name (message-box and window titles) and id (its application folder's name),
// set by the program entry before other threads run and only read afterwards.
#include <string>

namespace veskui::programconfig {

void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
// Throw std::runtime_error while the text is empty.
const std::string& get_program_name();
const std::string& get_program_id();

} // namespace veskui::programconfig
