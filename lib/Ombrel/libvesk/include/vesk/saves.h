#pragma once
// The cartridge's save memory: an in-memory buffer sized by the save type, loaded from
// "saves/<name>.bin" in the application folder and written back by a background writer that
// merges bursts of changes into one file write.
#include "vesk/game_entry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vesk {

// The running game's save type; set before init_saves.
void set_save_type(SaveType type);
SaveType get_save_type();
// Whether the save memory is reached through SRAM DMA.
bool sram_allowed();
size_t save_buffer_size(SaveType type);

// At boot: the save file of game_id, the buffer sized by the save type and filled from the
// file, and the save writer started (once per process).
void init_saves(uint8_t* rdram, const std::string& game_id);
// Sets the save path; an empty subfolder adds no folder level.
void update_save_file_path(const std::string& subfolder, const std::string& name);
std::filesystem::path get_save_file_path();
// Fills the buffer from the save file, or its backup; a missing file reads as all zero, and so
// does what a short file lacks.
void read_save_file();
// Writes the whole buffer through the crash-safe scheme; reports a failure to the user.
void write_save_file();

// Copies count guest bytes into the buffer at offset and tells the writer. The copy stops at
// the end of the buffer.
void write_save_data(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count);
// Copies count buffer bytes from offset to guest memory, stopping at the end of the buffer.
void read_save_data(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count);

// Writes any pending change to the current file, then switches to saves/subfolder/name.bin and
// reads it. Subfolder and name come from mods: each must be a plain file name (the subfolder
// may be empty), else nothing changes and the result is false.
bool change_save_file(const std::string& subfolder, const std::string& name);

// At shutdown, after the exit flag is set: the writer writes the last change and ends. Safe to
// call from two threads at once, and a no-op on the writer itself.
void join_save_thread();

} // namespace vesk
