#include "veskui/program_config.h"

#include <mutex>

namespace veskui::programconfig {

namespace {

std::mutex names_mutex;
std::string program_name;
std::string program_id;

} // namespace

void set_program_name(const std::string& name) {
    std::lock_guard lock(names_mutex);
    program_name = name;
}

void set_program_id(const std::string& id) {
    std::lock_guard lock(names_mutex);
    program_id = id;
}

std::string get_program_name() {
    std::lock_guard lock(names_mutex);
    return program_name;
}

std::string get_program_id() {
    std::lock_guard lock(names_mutex);
    return program_id;
}

} // namespace veskui::programconfig
