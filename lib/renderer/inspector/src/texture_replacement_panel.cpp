/*
 * Shows the debugger's controls for one texture, found by its hash: replace the image, copy the
 * hash, and edit the entry's shift and operation. The pack data is copied under the cache's mutex
 * and drawn from the copy, so the lock is not held while ImGui draws or a file dialog is open.
 * Changes go back through the cache's own methods. They are possible only with a pack loaded as a
 * single directory.
 */
#include "tolvo/debugger.h"

#include "tolvo/file_dialog.h"
#include "tolvo/texture_cache.h"

#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <system_error>

namespace Tolvo {

// Returns the file's path inside the pack as UTF-8, or an empty string on any failure. For the
// pack /packs/a, the file /packs/a/sub/x.png gives sub/x.png, while /packs/b/x.png would give
// ../b/x.png and is refused.
std::string replacementPathInPack(const std::string &file, const std::filesystem::path &packFolder) {
    std::error_code error;
    // Both paths are made canonical first, because the comparison below works on text alone and
    // would be misled by links or ".." parts. The error code form reports file system errors
    // without throwing.
    const std::filesystem::path canonicalFile = std::filesystem::weakly_canonical(std::filesystem::u8path(file), error);
    if (error) return {};
    const std::filesystem::path canonicalPack = std::filesystem::weakly_canonical(packFolder, error);
    if (error) return {};
    const std::filesystem::path relative = canonicalFile.lexically_relative(canonicalPack);
    // A file outside the pack is refused as one on another drive is, with "Replace error", even
    // where a relative path starting with ".." exists: the texture cache resolves every entry
    // inside its pack and never reads a path that leaves it, so such an entry would name an
    // image the pack cannot load.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    // The generic form uses forward slashes on Windows too, so an entry reads the same on every
    // platform.
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

namespace {

// The position in these arrays is cast to and from the enums, so their order must follow the enum
// values.
constexpr const char *ShiftNames[] = {"None", "Half", "Auto"};
constexpr const char *OperationNames[] = {"Preload", "Stream", "Stall", "Auto"};

// Called every frame, but draws only while the popup of that name is open. The button text carries
// a "##" suffix that gives it an id without being shown.
void closablePopup(const char *name, const char *text, const char *button) {
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(text);
        if (ImGui::Button(button)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

} // namespace

void Debugger::textureReplacementPanel(const TextureReplacementPanelContext &context, uint64_t hash, ReplacementShift shift) {
    TextureCache &cache = *context.textureCache;
    // Sixteen hex digits and the terminator. Zeros are padded on the left, so 0xab becomes
    // 00000000000000ab.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016" PRIx64, hash);
    ImGui::Text("Hash: 0x%s", digits);
    ImGui::SameLine();

    // What the panel shows of the packs, copied under the cache's lock.
    bool singleFolder = false;
    uint32_t hashVersion = 0;
    std::filesystem::path firstPack;
    std::optional<ReplacementResolvedPath> entry;
    {
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap &packs = cache.textureMap.replacementMap;
        singleFolder = packs.singleFolderPack;
        hashVersion = packs.database.configuration.hashVersion;
        if (!packs.directories.empty()) firstPack = packs.directories.front().path;
        // Goes from the last layer to the first and stops at the first hit, so a later layer wins
        // over an earlier one. Testing before decrementing lets the unsigned counter reach 0 and
        // skips an empty list.
        for (size_t layer = packs.resolvedPaths.size(); layer-- > 0;) {
            auto found = packs.resolvedPaths[layer].find(hash);
            if (found != packs.resolvedPaths[layer].end()) {
                entry = found->second;
                break;
            }
        }
    }

    if (ImGui::Button("Replace")) {
        // The pack's form is tested before its hash version: several packs always lead to the
        // directory message, whatever their version. Version 4 is still refused, 5 goes on to the
        // dialog.
        if (!singleFolder) {
            ImGui::OpenPopup(context.replaceDirectoryOnlyPopup);
        } else if (hashVersion <= 4) {
            ImGui::OpenPopup(context.replaceOutdatedPopup);
        } else {
            const std::string file = FileDialog::openFile({FileDialogFilter("Image Files", "dds,png")});
            // An empty string means the dialog gave no file, and that is not reported as an error.
            if (!file.empty()) {
                const std::string relative = replacementPathInPack(file, firstPack);
                if (!relative.empty()) {
                    cache.replaceTexture(hash, relative, shift);
                } else {
                    ImGui::OpenPopup(context.replaceErrorPopup);
                }
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(digits);
    }

    // These stand outside the button's branch because a popup stays open for many frames after the
    // click. They must remain at the same id level as the OpenPopup calls, since ImGui derives the
    // popup's id from it.
    closablePopup(context.replaceErrorPopup, "The texture must be relative to the current texture pack's directory.",
                  "Close##replaceError");
    closablePopup(context.replaceOutdatedPopup,
                  "The texture database must be upgraded before being able to do manual replacements (use the texture "
                  "hasher tool).",
                  "Close##replaceOutdated");
    closablePopup(context.replaceDirectoryOnlyPopup,
                  "Textures can only be replaced when loading a texture pack as a single directory.",
                  "Close##replaceDirectoryOnly");

    // With no usable entry there is nothing to edit. Leaving before BeginDisabled keeps its pair
    // with EndDisabled intact.
    if (!entry.has_value() || entry->hash == 0) {
        return;
    }
    ImGui::BeginDisabled(!singleFolder);
    ImGui::Text("Replacement: %s", entry->relativePath.c_str());
    // The combo works on a local copy. The cache is written only in the frame in which the choice
    // changes, and the next frame copies the entry again.
    int ownShift = int(entry->databaseShift);
    if (ImGui::Combo("Shift", &ownShift, ShiftNames, IM_ARRAYSIZE(ShiftNames))) {
        cache.setTextureShift(hash, ReplacementShift(ownShift));
    }
    int ownOperation = int(entry->databaseOperation);
    if (ImGui::Combo("Operation", &ownOperation, OperationNames, IM_ARRAYSIZE(OperationNames))) {
        cache.setTextureOperation(hash, ReplacementOperation(ownOperation));
    }
    // Closed before the explanation, so that the text is not dimmed with the controls.
    ImGui::EndDisabled();
    if (!singleFolder) {
        ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

} // namespace Tolvo
