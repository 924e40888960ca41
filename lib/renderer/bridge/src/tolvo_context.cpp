/*
 * Implements the runtime's renderer context on top of a Tolvo application. The constructor points
 * the application at the emulated memory and registers, maps the user's settings and runs its
 * setup. If setup fails the application is released, is_ready turns false, and the setup result
 * and chosen API can still be read. The methods that drive the application need is_ready to be
 * true; shut_down checks for itself. Afterwards run_gfx_task feeds it display lists, screen_update
 * presents, and apply_graphics_config passes on changed settings.
 */
#include "veskui/renderer/tolvo_context.h"

#include "front_end.h"
#include "veskui/renderer/graphics_config_mapping.h"
#include "veskui/renderer/msaa_level.h"

#include "tolvo/application.h"
#include "tolvo/inspector.h"
#include "tolvo/interpreter.h"
#include "tolvo/render_target.h"
#include "tolvo/rsp.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"

#include "vesk/guest_memory.h"
#include "zentil/error_handling.h"
#include "zentil/os_records.h"
#include "zentil/service_threads.h"

#include <cstdio>

namespace veskui::renderer {

namespace {

using Tolvo::Application;
using Tolvo::UserConfiguration;

// Keeps the low 26 bits, turning a guest address into an offset within 64 MB: 0x80001000 becomes
// 0x1000.
constexpr uint32_t address_mask = 0x3FFFFFF;

// The ten 32-bit options and the developer-mode flag; nothing else of the record counts.
bool same_settings(const zentil::renderer::GraphicsConfig& a, const zentil::renderer::GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.res_option == b.res_option && a.wm_option == b.wm_option &&
           a.hr_option == b.hr_option && a.api_option == b.api_option && a.ar_option == b.ar_option &&
           a.msaa_option == b.msaa_option && a.rr_option == b.rr_option && a.hpfb_option == b.hpfb_option &&
           a.rr_manual_value == b.rr_manual_value && a.ds_option == b.ds_option;
}

} // namespace

TolvoContext::TolvoContext(uint8_t* rdram, zentil::WindowHandle window, int presentation_mode, bool developer_mode) {
    front_end::register_ui_hooks();

    Tolvo::HostInterface host;
    host.window = {.sdlWindow = window.window, .display = window.display, .window = window.native_window};
    // The host receives addresses, not copies, so these buffers must stay in place for as long as
    // the application lives.
    host.header = header.data();
    host.rdram = rdram;
    host.rdramSize = static_cast<uint32_t>(vesk::guest_committed_size);
    host.dmem = dmem.data();
    host.imem = imem.data();
    host.miInterruptRegister = &mi_interrupt;
    for (size_t i = 0; i < dp_registers.size(); ++i) host.dpRegisters[i] = &dp_registers[i];
    // The runtime's register snapshot, in its order; the renderer only reads it.
    const uint32_t* vi = &zentil::get_vi_state()->status;
    // Walks on from status, so the snapshot's fields must be consecutive 32-bit words in the order
    // of viRegisters.
    for (size_t i = 0; i < host.viRegisters.size(); ++i) host.viRegisters[i] = vi + i;
    host.checkInterrupts = [] {};

    Tolvo::ApplicationConfiguration configuration;
    configuration.appId = "tolvo";
    configuration.useLocalAppData = true;
    // The runtime's settings below are the only source of the renderer's.
    configuration.useConfigurationFile = false;
    app = std::make_unique<Application>(host, configuration);

    const zentil::renderer::GraphicsConfig settings = zentil::renderer::get_graphics_config();
    // True also maps the settings that count only at start, which apply_graphics_config leaves out
    // by passing false.
    map_graphics_config(settings, app->userConfig, true);
    // Set after the mapping so that the constructor's argument has the last word over the stored
    // setting.
    app->userConfig.developerMode = developer_mode;
    app->enhancementConfig.forceBranch = true;
    app->enhancementConfig.scaleLOD = true;
    app->enhancementConfig.presentation.mode =
        static_cast<Tolvo::EnhancementConfiguration::PresentationMode>(presentation_mode);

    const Application::SetupResult setup = app->setup(window.thread_id);
    // As unsigned, a negative value becomes huge, so one comparison covers both ends. Values 0 to
    // 4 go through, and the cast below relies on both enums numbering them alike.
    if (static_cast<uint32_t>(setup) > 4) {
        std::fprintf(stderr, "Unhandled `Tolvo::Application::SetupResult` ?\n");
        zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__);
    }
    result = static_cast<zentil::renderer::SetupResult>(setup);
    if (static_cast<uint32_t>(app->chosenAPI) > 3) {
        std::fprintf(stderr, "Unhandled `Tolvo::UserConfiguration::GraphicsAPI` ?\n");
        zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__);
    }
    // Read before the application may be released below, so graphics_api() can answer after a
    // failed setup too.
    chosen_api = runtime_graphics_api(app->chosenAPI);
    if (setup != Application::SetupResult::Success) {
        app.reset();
        return;
    }

    app->setFullScreen(settings.wm_option == 1);
    const bool sample_locations = app->device->getCapabilities().sampleLocations;
    // Colour and depth attachments drawn together need matching sample counts, so the counts
    // supported for both formats go into the limit. It is reached only after a successful setup,
    // as the device is needed to ask.
    set_max_msaa_level(msaa_level_for(sample_locations,
                                      app->device->getSampleCountsSupported(drenn::RenderFormat::R8G8B8A8_UNORM),
                                      app->device->getSampleCountsSupported(drenn::RenderFormat::D32_FLOAT)));
    front_end::set_msaa_support(sample_locations);
}

// The sets go first, then the application.
TolvoContext::~TolvoContext() {
    texture_packs = {};
    app.reset();
}

bool TolvoContext::is_ready() { return app != nullptr; }

zentil::renderer::SetupResult TolvoContext::setup_result() { return result; }

zentil::renderer::GraphicsApi TolvoContext::graphics_api() { return chosen_api; }

// Returns whether the configurations differ, which includes a change of only the API or developer
// mode. A change of rr_option alone calls updateUserConfig(false) and nothing more; a change of
// msaa_option calls it with true and then updates the multisampling.
bool TolvoContext::apply_graphics_config(const zentil::renderer::GraphicsConfig& old_config,
                                         const zentil::renderer::GraphicsConfig& new_config) {
    if (same_settings(old_config, new_config)) return false;
    if (old_config.wm_option != new_config.wm_option) app->setFullScreen(new_config.wm_option == 1);
    // The API and developer mode take effect at the next start.
    map_graphics_config(new_config, app->userConfig, false);
    const bool resolution_changed = old_config.res_option != new_config.res_option ||
                                    old_config.ar_option != new_config.ar_option ||
                                    old_config.ds_option != new_config.ds_option ||
                                    old_config.msaa_option != new_config.msaa_option;
    app->updateUserConfig(resolution_changed);
    // Runs last, once the new MSAA setting has been mapped and passed on.
    if (old_config.msaa_option != new_config.msaa_option) app->updateMultisampling();
    return true;
}

void TolvoContext::present_early() {
    app->enhancementConfig.presentation.mode = Tolvo::EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
}

void TolvoContext::run_gfx_task(const OSTask* task) {
    // Pack changes are taken in before the task's display lists, so the pack list isn't switched
    // by this queue halfway through them.
    apply_texture_pack_actions();
    app->state->rsp->reset();
    app->interpreter->loadUCodeGBI(task->ucode & address_mask, task->ucode_data & address_mask, true);
    app->processDisplayLists(app->hostInterface.rdram, task->data_ptr & address_mask, 0, true);
}

void TolvoContext::run_dummy_workload(uint32_t framebuffer) { Tolvo::runDummyWorkload(*app->state, framebuffer); }

void TolvoContext::screen_update() {
    // Relaxed order is enough here, as the rate is used alone and no other data depends on it.
    const uint32_t rate = app->sharedState->displayRefreshRate.load(std::memory_order_relaxed);
    if (rate != last_refresh_rate) {
        // A rate of 0 isn't reported but is remembered, so 60, 0, 60 reports 60 again on its
        // return.
        if (rate != 0) front_end::set_display_refresh_rate(rate);
        last_refresh_rate = rate;
    }
    app->updateScreen();
}

void TolvoContext::shut_down() {
    // Ends the application without releasing it; that is left to the destructor, so is_ready()
    // stays true.
    if (app != nullptr) app->end();
}

int32_t TolvoContext::display_refresh_rate() {
    return static_cast<int32_t>(app->sharedState->displayRefreshRate.load(std::memory_order_relaxed));
}

float TolvoContext::resolution_scale() {
    // Uses the current swap chain height, so the result can change between calls with the same
    // settings.
    return resolution_scale_for(app->userConfig, app->sharedState->swapChainHeight.load(std::memory_order_relaxed));
}

void TolvoContext::apply_texture_pack_actions() {
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    veskui::renderer::apply_texture_pack_actions(texture_packs, *app->textureCache);
}

void create_tolvo_context(std::unique_ptr<zentil::renderer::RendererContext>& out, uint8_t* rdram,
                          zentil::WindowHandle window, int presentation_mode, bool developer_mode) {
    // The context is handed out even when its setup failed, so the caller has to ask is_ready()
    // before using it.
    out = std::make_unique<TolvoContext>(rdram, window, presentation_mode, developer_mode);
}

bool is_inspector_open() { return Tolvo::Inspector::isOpen(); }

} // namespace veskui::renderer
