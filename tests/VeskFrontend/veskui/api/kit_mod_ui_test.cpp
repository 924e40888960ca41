// A code mod built by the mod kit, loaded as a game start loads mods over the test cartridge:
// the first run of sum5 runs its hook, which shows a UI context of its own with a label made
// from its configured "speed" (the default, a value in its config file, a damaged file).
#include "../ui/live_ui.h"

#include "mod_fixtures.h"
#include "mod_manager_fixture.h"
#include "mod_state.h"
#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_exports.h"

#include "vesk/game_registry.h"
#include "vesk/guest_memory.h"
#include "vesk/mod_api_exports.h"
#include "vesk/mod_facade.h"
#include "vesk/overlays.h"
#include "vesk/rom_store.h"
#include "vesk/start.h"
#include "vesk/version.h"

#include <optional>

namespace {

namespace fs = std::filesystem;
namespace mods = vesk::mods;
using veskui::ContextId;

const std::string mod_id = "speed_label";
// A mod of the test cartridge's game.
const std::string members = R"("game_id": "vesktest", "config_schema": {"options": [
    {"id": "speed", "name": "Speed", "type": "Number", "min": -100, "max": 100, "step": 1, "default": 7}]})";

// Each case registers the cartridge's game and code, which a process does once, so it runs in a
// process of its own.
class KitModUi : public ui_test::LiveUi {
protected:
    // The cartridge, the mod API and the mod in the mods folder, as a game start finds them.
    void register_cartridge() {
        vesk::set_project_version({1, 0, 0, ""});
        test_cartridge::register_code();
        vesk::overlays::init_overlays();
        vesk::set_rom_contents(test_cartridge::rom_bytes());
        vesk::register_game(test_cartridge::game_entry());
        veskui::register_ui_exports();
        mods::register_mod_api_exports();
        mods::initialize_mods();
        const fs::path kit = SPEED_LABEL_MOD;
        mod_fixtures::write_zip(mods::get_mods_directory() / (mod_id + ".nvm"),
                                {{"mod_syms.bin", mod_fixtures::read_file(kit / "mod_syms.bin")},
                                 {"mod_binary.bin", mod_fixtures::read_file(kit / "mod_binary.bin")},
                                 {"mod.json", mod_fixtures::manifest(mod_id, members)}});
    }
    void TearDown() override {
        unload();
        LiveUi::TearDown();
    }

    // Scans the mods folder with the mod's config file holding stored (none when absent) and
    // loads the mods as a game start does; the error box text, empty when they loaded.
    std::string load(const std::optional<std::string>& stored) {
        const fs::path file = folder.path() / "mod_config" / (mod_id + ".json");
        fs::remove(file);
        if (stored) mod_fixtures::write_file(file, *stored);
        testing::internal::CaptureStdout();
        mods::scan_mods();
        std::vector<mods::ModLoadErrorDetails> errors;
        uint32_t ram_used = 0;
        {
            std::lock_guard lock(mods::mod_mutex());
            errors = mods::mod_manager().load_mods(test_cartridge::game_entry(), "", rdram, vesk::mod_code_address, ram_used);
        }
        testing::internal::GetCapturedStdout();
        return errors.empty() ? "" : vesk::mod_load_error_text(errors);
    }
    static void unload() {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }

    // The game calls sum5; the mod's hook runs at its entry.
    void run_sum5() {
        EXPECT_EQ(test_cartridge::result(test_cartridge::call(test_cartridge::sum5, rdram, {1, 2, 3, 4, 5})), 15u);
    }
    // A function the mod exports, called as the game would.
    uint32_t call_export(const std::string& name) {
        mods::GenericFunction function;
        {
            std::lock_guard lock(mods::mod_mutex());
            const mods::OpenedMod& mod = mods::ModManagerTestAccess::mod(mods::mod_manager(), mod_id);
            if (!mod.find_export(name, function)) {
                ADD_FAILURE() << "no export " << name;
                return 0;
            }
        }
        return test_cartridge::result(test_cartridge::call(std::get<TranslatedFunction*>(function), rdram, {}));
    }
    // The label the hook made, in the context it showed; null when there is none.
    veskui::Label* shown_label(ContextId& context) {
        context = ContextId{call_export("shown_context")};
        if (!veskui::is_context_shown(context)) return nullptr;
        context.open();
        veskui::Element* element = ContextId::get_resource_element(veskui::ResourceId{call_export("shown_label")});
        context.close();
        return dynamic_cast<veskui::Label*>(element);
    }
    static std::string text_of(veskui::Label* label) { return label->get_rml_element()->GetInnerRML(); }

    test_cartridge::GuestMemory memory;
    uint8_t* rdram = memory.rdram();
};

// The option's value reaches the label through the mod's own formatting of the number
// vesk_get_config_u32 gave it (a negative one sign-extended); a config file that does not
// give a number leaves the schema's default.
TEST_F(KitModUi, TheHookShowsALabelMadeFromTheConfiguredValue) {
    test_support::run_in_child([this] {
        register_cartridge();
        start();
        const struct {
            const char* what;
            std::optional<std::string> stored;
            const char* text;
        } cases[] = {
            {"no config file", std::nullopt, "Speed: 7"},
            {"a stored value", R"({"mod_id": "speed_label", "storage": {"speed": -3}})", "Speed: -3"},
            {"a value of the wrong type", R"({"mod_id": "speed_label", "storage": {"speed": "fast"}})", "Speed: 7"},
            {"no value", R"({"mod_id": "speed_label", "storage": {"pace": 40}})", "Speed: 7"},
            {"a file cut short", R"({"mod_id": "speed_label", "storage": {"speed": 4)", "Speed: 7"},
            {"another mod's file", R"({"mod_id": "other", "storage": {"speed": 5}})", "Speed: 7"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(load(c.stored), "");
            EXPECT_EQ(call_export("shown_context"), 0u) << "the mod's data starts anew at each load";
            run_sum5();
            frame();
            frame();
            ContextId context{};
            veskui::Label* label = shown_label(context);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(text_of(label), c.text);
            veskui::hide_context(context);
            unload();
        }
    });
}

// On the present harness: the mod's label, holding the value from its config file, is drawn
// pixel for pixel as a label the UI itself makes below it with the same text.
TEST_F(KitModUi, TheLabelIsDrawnOnThePresentHarness) {
    test_support::run_in_child([this] {
        register_cartridge();
        test_support::PresentHarness harness;
        std::string error;
        constexpr int window_x = 100, window_y = 60;
        ASSERT_TRUE(start_on(harness, window_x, window_y, 960, 540, error)) << error;
        ASSERT_EQ(load(R"({"mod_id": "speed_label", "storage": {"speed": 42}})"), "");
        // Before the first frame, so the launcher never shows.
        run_sum5();
        ContextId context{};
        veskui::Label* label = shown_label(context);
        ASSERT_NE(label, nullptr);
        context.open();
        veskui::Label* reference =
            veskui::create_element<veskui::Label>(context, context.get_root_element(), "Speed: 42", veskui::LabelStyle::Large);
        context.close();
        const drenn::RenderColor clear = {0.1f, 0.1f, 0.5f, 1.0f};
        for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(harness.present_frame(clear));
        EXPECT_EQ(text_of(label), "Speed: 42");

        const test_support::Rgb background = {26, 26, 128};
        std::string mismatch;
        EXPECT_TRUE(harness.wait_for_screen({{900, 500, background}}, mismatch, 8)) << mismatch;
        test_support::Screenshot shot;
        ASSERT_TRUE(harness.screen.screenshot(shot));
        struct Box {
            int x, y, width, height;
        };
        const auto box_of = [&](veskui::Element* element) {
            return Box{window_x + int(element->get_absolute_left()), window_y + int(element->get_absolute_top()),
                       int(element->get_client_width()), int(element->get_client_height())};
        };
        context.open();
        const Box mine = box_of(label), theirs = box_of(reference);
        context.close();
        ASSERT_GT(mine.height, 0);
        ASSERT_EQ(mine.width, theirs.width);
        ASSERT_EQ(mine.height, theirs.height);
        ASSERT_GE(theirs.y, mine.y + mine.height) << "the reference lies below";
        // Text pixels in the mod's label, and the reference's pixels the same.
        int lit = 0, differing = 0;
        for (int y = 0; y < mine.height; ++y)
            for (int x = 0; x < mine.width; ++x) {
                const test_support::Rgb p = shot.at(mine.x + x, mine.y + y);
                if (p.r + p.g + p.b > background.r + background.g + background.b + 150) lit++;
                if (!test_support::near(p, shot.at(theirs.x + x, theirs.y + y), 8)) differing++;
            }
        EXPECT_GT(lit, 50);
        EXPECT_EQ(differing, 0);
        harness.close();
        started = false;
        EXPECT_EQ(harness.validation_messages(), 0);
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
    });
}

} // namespace
