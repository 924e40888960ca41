// The draw-call panel under an open "Call #" header: its texts, the key of "Create draw call mod",
// the TMEM and shader dumps through the file dialog seam, and the selection it opens.

#include "debugger_fixture.h"
#include "dialog_answers.h"

#include "tolvo/color_conversion.h"
#include "tolvo/format_message.h"
#include "tolvo/raster_shader.h"

#include "../texture_cache/pack_files.h"

#include <fstream>
#include <sstream>

namespace {

using tolvo_test::count;
using tolvo_test::DialogAnswers;
using tolvo_test::ScratchFolder;
using tolvo_test::shows;
using Tolvo::DrawCall;

// Opens the panel of one draw call at a time and checks its text, the mod key it fills and the
// files it dumps. A test builds pairs, projections, calls and tiles first, then open() selects a
// call and returns the drawn text, after which clicks go to the panel's buttons. A DialogAnswers
// object has to be alive while a dump button is clicked, since it supplies the path and records
// the dialogs asked for. Dumped files are read back in binary, so the comparison is byte for byte.
std::string fileText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class DrawCallPanel : public tolvo_test::DebuggerFixture {
protected:
    // Opens the header of call k of projection j of pair i, as a selection would; the frame's text.
    std::string open(uint32_t i, uint32_t j, uint32_t k) {
        debugger().selectedPair = i;
        debugger().selectedProjection = j;
        debugger().selectedCall = k;
        // Without this flag the chosen indices would not be applied. The first frame below takes
        // the selection, and the second one supplies the returned text with the headers open.
        debugger().applySelection = true;
        harness.frame();
        return harness.frame();
    }
    // Tiles appended to the workload's tile list for the draw call.
    void tiles(DrawCall &d, std::vector<uint64_t> hashes, std::vector<uint8_t> copies = {}) {
        // The start is taken before the tiles are appended, so each call gets its own stretch at
        // the end of the shared list.
        d.rdpTileIndex = uint32_t(w.drawCallTiles.size());
        d.rdpTileCount = uint32_t(hashes.size());
        for (size_t n = 0; n < hashes.size(); n++) {
            Tolvo::DrawCallTile tile;
            tile.textureHash = hashes[n];
            // The copy flags may be shorter than the hashes, and missing ones count as 0.
            tile.usesTileCopy = n < copies.size() ? copies[n] : 0;
            // The width doubles as a label: tile n shows 10 + n, which lets a test tell from the
            // text which tile is open.
            tile.sampleWidth = uint16_t(10 + n);
            w.drawCallTiles.push_back(tile);
        }
    }
    ScratchFolder folder{"draw-call-panel"};
};

TEST_F(DrawCallPanel, RectangleLinesShowStepsSignExtended) {
    pair(0x100000);
    projection(3);
    DrawCall &d = rectangle(4, 8, 400, 404);
    // The step is negative, so its raw value prints as unsigned, 2^32 - 1024 = 4294966272, while
    // the value in brackets keeps the sign: -1024 / 1024 = -1. Corners are divided by 4, so 404
    // shows as 101.
    d.dsdx = -1024;
    d.dtdy = 512;
    const std::string text = open(0, 0, 0);
    EXPECT_TRUE(shows(text, "Rect: 4 8 400 404 (1.00 2.00 100.00 101.00)")) << text;
    EXPECT_TRUE(shows(text, "Dsdx: 4294966272 (-1.000000)"));
    EXPECT_TRUE(shows(text, "Dtdy: 512 (0.500000)"));
    EXPECT_TRUE(shows(text, "Triangle count: 2"));
    EXPECT_TRUE(shows(text, "Triangle contents"));
    EXPECT_FALSE(shows(text, "Face Indices Start"));
}

TEST_F(DrawCallPanel, FillColourFollowsThePairsPixelSize) {
    struct Case {
        uint8_t colorSiz;
        std::array<float, 4> expected;
    };
    // Both calls store 0xFF0000FF. Size 3 reads all 32 bits, giving opaque red, and size 2 reads
    // only the low half, 0x00FF, as a 5551 colour. Each call sits in its own pair, so the panel
    // must use the size of the call's own pair.
    const Case cases[] = {{3, {1.0f, 0.0f, 0.0f, 1.0f}}, {2, Tolvo::rgba5551ToFloat4(0x00FF)}};
    for (const Case &c : cases) {
        pair(0x100000, 0, c.colorSiz);
        projection(3);
        rectangle(0, 0, 4, 4).fillColor = 0xFF0000FF;
    }
    for (uint32_t i = 0; i < 2; i++) {
        const Case &c = cases[i];
        const std::string text = open(i, 0, 0);
        const auto &e = c.expected;
        const std::string line = Tolvo::formatMessage("Fill color: %f %f %f %f", e[0], e[1], e[2], e[3]);
        EXPECT_TRUE(shows(text, line)) << line << "\n" << text;
    }
}

TEST_F(DrawCallPanel, CreateDrawCallModFillsTheKeyWithEveryTileValueUpToEight) {
    pair(0x100000);
    projection(4);
    DrawCall &d = call();
    d.colorCombiner[0] = 0x11;
    d.colorCombiner[1] = 0x22;
    d.otherModeL = 0x33;
    d.otherModeH = 0x44;
    d.geometryMode = 0x55;
    // Slot 1 is a tile copy (its id counts), slot 2 has no value, the ninth tile is past the key.
    tiles(d, {0xA1, 0x7C0FFEE, 0, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}, {0, 1});
    // The filler makes untouched slots visible: slot 2 must come out as 0 because it was written,
    // not keep 0xDEAD from before.
    key.tmemHashes.fill(0xDEAD);
    open(0, 0, 0);
    ASSERT_TRUE(harness.clickBeside("Create draw call mod", 2.0f));
    EXPECT_EQ(createdMods, 1);
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{0xA1, 0x7C0FFEE, 0, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
    EXPECT_EQ(key.combineL, 0x11u);
    EXPECT_EQ(key.combineH, 0x22u);
    EXPECT_EQ(key.otherModeL, 0x33u);
    EXPECT_EQ(key.otherModeH, 0x44u);
    EXPECT_EQ(key.geometryMode, 0x55u);
    // The request lasts one pass. If it stayed set, a single click would ask for a mod again in
    // later frames.
    harness.frame();
    EXPECT_FALSE(createMod) << "cleared by the next pass";
}

TEST_F(DrawCallPanel, DumpTMEMSavesTheCachedBytesAndAsksNothingForAnUnknownHash) {
    std::vector<uint8_t> bytes(4096);
    // The factor 7 is odd, so each run of 256 bytes holds every byte value, line-ending bytes
    // included, and a dump written as text could show up as a difference.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7);
    harness.cache.cache.queueTMEMUpload(0xC0DE, 0, bytes.data(), int32_t(bytes.size()), 8, 4, 0, Tolvo::TileDescriptor(), false);
    // Uploads are queued, so the test waits until the hash is in the cache. Otherwise the first
    // dump could find nothing.
    harness.cache.cache.waitForUploads();
    pair(0x100000);
    projection(4);
    tiles(call(), {0xC0DE});
    projection(4);
    tiles(call(), {0xBAD});

    for (uint32_t j : {0u, 1u}) {
        const std::filesystem::path path = folder / ("tmem" + std::to_string(j) + ".bin");
        // An answer is ready for the unknown hash too, so a dialog opened by mistake would be
        // recorded and would produce a file.
        DialogAnswers answers({path.string()});
        open(0, j, 0);
        // The dump button is inside the tile's header, so the header is opened and a frame drawn
        // before the button is clicked.
        ASSERT_TRUE(harness.clickBeside("Texture tile #0:", 2.0f));
        harness.frame();
        ASSERT_TRUE(harness.clickBeside("Dump TMEM", 2.0f));
        if (j == 0) {
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(fileText(path), std::string(bytes.begin(), bytes.end()));
        }
        else {
            EXPECT_TRUE(answers.asked.empty()) << "no dialog for a hash the cache does not hold";
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST_F(DrawCallPanel, BothShaderDumpsInOneFrameSaveThePixelShader) {
    pair(0x100000);
    projection(4);
    call();
    const std::filesystem::path path = folder / "shader.hlsl";
    DialogAnswers answers({path.string()});
    open(0, 0, 0);
    ASSERT_TRUE(harness.hoverBeside("Dump Vertex Shader", 2.0f));
    // The button's id is read while the mouse is over it, because the activation below needs the
    // id and not a position.
    const ImGuiID vertexButton = GImGui->HoveredId;
    ASSERT_NE(vertexButton, 0u);
    // The mouse releases over the pixel button in the frame that also activates the vertex one.
    ASSERT_TRUE(harness.hoverBeside("Dump Pixel Shader", 2.0f));
    ImGuiIO &io = ImGui::GetIO();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    harness.frame();
    // Dear ImGui carries out the activation in the next frame, the same one in which the release
    // presses the pixel button. Asking for it a frame earlier or later would separate the two
    // presses.
    ImGui::ActivateItemByID(vertexButton);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    harness.frame();
    ASSERT_EQ(answers.asked.size(), 1u);
    const auto [vertexText, pixelText] = Tolvo::RasterShader::generateShaderText(Tolvo::ShaderDescription());
    // If both stages had the same text, the file check below could not tell which one was saved.
    ASSERT_NE(vertexText, pixelText);
    EXPECT_EQ(fileText(path), pixelText);

    // One button alone saves its own stage.
    DialogAnswers vertexAnswer({path.string()});
    ASSERT_TRUE(harness.clickBeside("Dump Vertex Shader", 2.0f));
    EXPECT_EQ(fileText(path), vertexText);
}

TEST_F(DrawCallPanel, AnAppliedTileSelectionOpensOnlyThatTile) {
    pair(0x100000);
    projection(4);
    call();
    projection(4);
    DrawCall &d = call();
    tiles(d, {1, 2, 3});
    d.loadOperationIndex = 0;
    d.loadOperationCount = 2;
    w.loadOperations.resize(2);
    // The selection is a place in the workload's tile list, not within the call, so the call's
    // start is added. The second tile is the one showing width 11.
    debugger().selectedTextureTile = int32_t(d.rdpTileIndex) + 1;
    std::string text = open(0, 1, 0);
    EXPECT_EQ(count(text, "Texture tile #"), 3u) << text;
    EXPECT_TRUE(shows(text, "Sample Width 11"));
    EXPECT_FALSE(shows(text, "Sample Width 10"));
    EXPECT_FALSE(shows(text, "Sample Width 12"));
    EXPECT_EQ(count(text, "Load operation #"), 2u);
    EXPECT_FALSE(shows(text, "Type: Tile")) << "no load operation is open";

    // Another selection closes what the last one opened.
    ASSERT_TRUE(harness.clickBeside("Load operation #0:", 2.0f));
    EXPECT_TRUE(shows(harness.frame(), "Type: Tile"));
    debugger().selectedTextureTile = int32_t(d.rdpTileIndex) + 2;
    text = open(0, 1, 0);
    EXPECT_TRUE(shows(text, "Sample Width 12")) << text;
    EXPECT_FALSE(shows(text, "Sample Width 11"));
    EXPECT_FALSE(shows(text, "Type: Tile"));
}

} // namespace
