#pragma once
// What the runtime asks of the game layer besides window and audio: the RSP microcode of
// non-graphics tasks, names for guest threads' host threads, which controller ports have a
// controller, the renderer, and the texture-pack content of mods.
#include "vesk/rsp.h"
#include "zentil/callbacks.h"
#include "zentil/renderer_context.h"

#include <memory>
#include <string>

struct OSTask;
struct OSThread;

namespace vesk::mods {
class ModManager;
struct OpenedMod;
} // namespace vesk::mods

// The audio microcode for an audio task (type 2); null, with "Unknown task: %u", otherwise.
vesk::RspUcodeFunc* get_rsp_microcode(const OSTask* task);
// "[Game] " and the name of the guest thread's role.
std::string get_game_thread_name(const OSThread* thread);
zentil::ConnectedDeviceInfo get_connected_device_info(int port);
std::unique_ptr<zentil::renderer::RendererContext> create_render_context_callback(uint8_t* rdram,
                                                                                  zentil::WindowHandle window,
                                                                                  bool developer_mode);

void enable_texture_pack_content(vesk::mods::ModManager& manager, vesk::mods::OpenedMod& mod);
void disable_texture_pack_content(vesk::mods::ModManager& manager, vesk::mods::OpenedMod& mod);
void reorder_texture_pack_content(vesk::mods::ModManager& manager);
