#pragma once
// The program's name (message-box and window titles) and id (its application folder's name).
#include <string>

namespace veskui::programconfig {

void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
std::string get_program_name();
std::string get_program_id();

} // namespace veskui::programconfig
