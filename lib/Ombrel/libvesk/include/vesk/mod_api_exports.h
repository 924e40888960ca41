#pragma once
// The base exports through which mod code asks for its configuration values, version, paths,
// its own save file and its dependencies ("vesk_*"), and reads the return registers of the
// function a hook runs for ("veskhook_get_return_*"). Registered once, before the game starts.
#include <cstdint>
#include <string>

namespace vesk::mods {

void register_mod_api_exports();
void register_hook_return_exports();

// The guest string at address: bytes (address + i) ^ 3 up to the first 0, or to the end of
// committed guest memory.
std::string read_mod_string_arg(const uint8_t* rdram, uint32_t address);

} // namespace vesk::mods
