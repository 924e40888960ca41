/*
 * Builds one shared RCSS sheet from generated body rules plus a style file, and combines it with
 * the styles of documents as RmlUi reports them loaded. init_styling fills base_style_sheet first
 * and registers the plugin last, so the sheet is in place before the plugin's first document
 * event.
 */
#include "veskui/styling.h"

#include "veskui/theme.h"

#include <RmlUi/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Plugin.h>
#include <RmlUi/Core/StreamMemory.h>
#include <RmlUi/Core/StyleSheetContainer.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace veskui {
namespace {

Rml::SharedPtr<Rml::StyleSheetContainer> base_style_sheet;

Rml::SharedPtr<Rml::StyleSheetContainer> load_sheet(Rml::String text, const Rml::String& source_url) {
    Rml::StreamMemory stream(std::move(text));
    stream.SetSourceURL(Rml::URL(source_url));
    return Rml::Factory::InstanceStyleSheetStream(&stream);
}

// Merges the base sheet into each document as it is loaded or created.
class InitializeBaseRcssPlugin : public Rml::Plugin {
public:
    int GetEventClasses() override { return EVT_DOCUMENT; }

    void OnDocumentLoad(Rml::ElementDocument* document) override {
        if (base_style_sheet == nullptr) {
            return;
        }
        if (const Rml::StyleSheetContainer* own = document->GetStyleSheetContainer()) {
            // Combining yields a new container, so neither the document's own sheet nor the shared
            // base is altered.
            document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base_style_sheet));
        } else {
            document->SetStyleSheetContainer(base_style_sheet->CombineStyleSheetContainer(Rml::StyleSheetContainer()));
        }
    }
};

// RmlUi keeps the raw pointer it is given at registration, hence static storage.
InitializeBaseRcssPlugin base_rcss_plugin;

} // namespace

void init_styling(const std::filesystem::path& path) {
    base_style_sheet = load_sheet(build_body_css(), "veskui base styles");
    std::ifstream file(path, std::ios::binary);
    Rml::String text;
    if (file) {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Reaching the end of the file is no failure here: an empty file still goes on to be parsed.
    if (!file.is_open() || file.bad()) {
        std::fprintf(stderr, "[WARN] Could not read the style sheet %s; using the built-in styles only.\n",
                     path.string().c_str());
    } else if (const auto user = load_sheet(std::move(text), path.filename().string())) {
        base_style_sheet->MergeStyleSheetContainer(*user);
    }
    Rml::RegisterPlugin(&base_rcss_plugin);
}

} // namespace veskui
