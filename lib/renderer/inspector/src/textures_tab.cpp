/*
 * Draws the Textures tab: the loaded packs, their default shift and operation, and the buttons
 * that load, save, dump and unload. Each frame works from a copy of the pack data taken under the
 * cache's mutex, and calls the cache's methods with that mutex released. Clicks on the load, save
 * and dump buttons are noted while a row is drawn and handled after it. The texture cache and dump
 * folder pointers must be set.
 */
#include "inspector_tabs.h"

#include "tolvo/file_dialog.h"
#include "tolvo/texture_cache.h"

#include <imgui.h>

#include <mutex>
#include <string>
#include <vector>

namespace Tolvo {

namespace {

// A copy, so that drawing does not need the mutex. The fields are filled by position in packView,
// so reordering them means changing its return too.
struct PackView {
    std::vector<ReplacementDirectory> directories;
    bool singleFolder = false;
    ReplacementShift defaultShift = ReplacementShift::Auto;
    ReplacementOperation defaultOperation = ReplacementOperation::Auto;
};

PackView packView(TextureCache &cache) {
    // The returned copy is complete before the lock is released, since locals are destroyed after
    // the return value is built.
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap &packs = cache.textureMap.replacementMap;
    return {packs.directories, packs.singleFolderPack, packs.database.configuration.defaultShift,
            packs.database.configuration.defaultOperation};
}

// In C++20 u8string yields char8_t text, which does not convert to std::string, so the bytes are
// copied over. The result stays UTF-8, as ImGui expects.
std::string utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<FileDialogFilter> packFilters() { return {FileDialogFilter("TVZ Files", "tvz")}; }

// Asks again and again until a dialog is cancelled; the choices in order.
template <typename Ask> std::vector<ReplacementDirectory> collectChoices(Ask &&ask) {
    std::vector<ReplacementDirectory> chosen;
    // Choosing A, then B, then cancelling gives A and B. Cancelling at once gives an empty list. A
    // path chosen twice is kept twice.
    for (std::string path = ask(); !path.empty(); path = ask()) {
        chosen.push_back({std::filesystem::u8path(path), ""});
    }
    return chosen;
}

} // namespace

void drawTexturesTab(InspectorWindowContext &context) {
    TextureCache &cache = *context.textureCache;
    // One copy serves the whole frame, so buttons that depend on it change only in the frame after
    // a load or unload.
    const PackView packs = packView(cache);
    const bool loaded = !packs.directories.empty();
    for (const ReplacementDirectory &directory : packs.directories) {
        ImGui::Text("Texture replacement path: %s", utf8(directory.path).c_str());
    }
    if (loaded) {
        ImGui::BeginDisabled(!packs.singleFolder);
        int shift = int(packs.defaultShift);
        // The position is cast to the enum, so the order has to match it. Auto is not offered
        // here, unlike in the panel for a single texture.
        const char *shifts[] = {"None", "Half"};
        if (ImGui::Combo("Default Shift", &shift, shifts, IM_ARRAYSIZE(shifts))) {
            cache.setDefaultShift(ReplacementShift(shift));
        }
        int operation = int(packs.defaultOperation);
        const char *operations[] = {"Preload", "Stream", "Stall"};
        if (ImGui::Combo("Default Operation", &operation, operations, IM_ARRAYSIZE(operations))) {
            cache.setDefaultOperation(ReplacementOperation(operation));
        }
        // Reads the cache again instead of using the copy, so the warning can follow a choice made
        // just above in the same frame.
        if (packView(cache).defaultOperation != ReplacementOperation::Stream) {
            ImGui::TextUnformatted("Operation modes other than 'Stream' are not good for performance.");
            ImGui::TextUnformatted("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!packs.singleFolder) {
            ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }

    // An empty child that takes all the remaining height except 64 pixels, which pushes the button
    // rows to the bottom of the window.
    ImGui::BeginChild("##textureReplacements", ImVec2(0, -64));
    ImGui::EndChild();

    // A reference to the caller's path, which doubles as the switch: an empty folder means that no
    // dumping is going on.
    std::filesystem::path &dumpFolder = *context.textureDumpFolder;
    const bool loadPack = ImGui::Button("Load pack");
    ImGui::SameLine();
    const bool loadDirectory = ImGui::Button("Load directory");
    ImGui::SameLine();
    const bool saveDirectory = ImGui::Button("Save directory");
    ImGui::SameLine();
    const bool dumping = !dumpFolder.empty();
    const bool dumpButton = ImGui::Button(dumping ? "Stop dumping textures" : "Start dumping textures");
    // One chain, so at most one of these actions runs in a frame.
    if (loadPack) {
        const std::string path = FileDialog::openFile(packFilters());
        // Cancelling returns an empty path, and the packs already loaded then stay as they are.
        if (!path.empty()) cache.loadReplacementFolder({std::filesystem::u8path(path), ""});
    } else if (loadDirectory) {
        const std::string path = FileDialog::pickFolder();
        if (!path.empty()) cache.loadReplacementFolder({std::filesystem::u8path(path), ""});
    } else if (saveDirectory) {
        cache.saveReplacementDatabase();
    } else if (dumpButton) {
        if (dumping) {
            dumpFolder.clear();
        } else {
            // Cancelling the dialog leaves the folder empty, so dumping stays off. The recorded
            // hashes are cleared so that a new run starts with none marked as dumped.
            dumpFolder = std::filesystem::u8path(FileDialog::pickFolder());
            if (context.dumpedTextureHashes != nullptr) context.dumpedTextureHashes->clear();
        }
    }
    // Offered under the same condition as editing the defaults: a pack loaded as a single
    // directory.
    if (packs.singleFolder) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) cache.removeUnusedEntries();
    }
    if (loaded) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) cache.clearReplacements();
    }

    const bool loadPacks = ImGui::Button("Load packs");
    ImGui::SameLine();
    const bool loadDirectories = ImGui::Button("Load directories");
    std::vector<ReplacementDirectory> chosen;
    if (loadPacks) {
        chosen = collectChoices([] { return FileDialog::openFile(packFilters()); });
    } else if (loadDirectories) {
        chosen = collectChoices([] { return FileDialog::pickFolder(); });
    }
    // The packs are handed over together in the order chosen. An empty list is not passed on, so
    // cancelling the first dialog changes nothing.
    if (!chosen.empty()) cache.loadTexturePacks(chosen);
}

} // namespace Tolvo
