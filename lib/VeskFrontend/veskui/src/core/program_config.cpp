/*
 * Stores the program's name and id, which must be set before they are read: each getter throws
 * std::runtime_error while its string is empty, and otherwise returns a reference that a later set
 * call changes.
 */
#include "veskui/program_config.h"

#include <stdexcept>

namespace veskui::programconfig {

namespace {

std::string program_name;
std::string program_id;

} // namespace

void set_program_name(const std::string& name) { program_name = name; }

void set_program_id(const std::string& id) { program_id = id; }

const std::string& get_program_name() {
    if (program_name.empty()) {
        throw std::runtime_error("Program name has not been set. Run veskui::programconfig::set_program_name(...) first.");
    }
    return program_name;
}

const std::string& get_program_id() {
    if (program_id.empty()) {
        throw std::runtime_error("Program ID has not been set. Run veskui::programconfig::set_program_id(...) first.");
    }
    return program_id;
}

} // namespace veskui::programconfig
