#pragma once
// The runtime core's one mod manager and the mod mutex that serialises every use of it. The
// mutex is not recursive: hold it only around manager calls.
#include "vesk/mods.h"

#include <mutex>

namespace vesk::mods {

ModManager& mod_manager();
std::mutex& mod_mutex();

} // namespace vesk::mods
