#pragma once

// An immediate-mode collector of 3D debug geometry, rebuilt every inspector frame: primitives
// submitted between beginFrame and endFrame are grouped by layer and kind, the sorted ones back
// to front from the view origin, and handed out as draw lists that stay valid until the next
// beginFrame. One process-wide context, used by the graphics thread under the inspector's mutex.

#include <array>
#include <cstdint>
#include <vector>

namespace Tolvo {

class DebugPrimitives3D {
public:
    enum PrimitiveKind : uint32_t { Triangles = 0, Lines = 1, Points = 2, NoKind = 3 };
    static constexpr uint32_t KindCount = 3;
    static constexpr uint32_t KeyCount = 5;

    struct Vertex {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float size = 0.0f;
        uint32_t color = 0;
    };

    // Emptying keeps the memory.
    struct VertexList {
        std::vector<Vertex> vertices;
        bool empty() const { return vertices.empty(); }
        void clear() { vertices.clear(); }
    };

    struct DrawList {
        uint32_t layerId = 0;
        uint32_t kind = NoKind;
        const Vertex *vertices = nullptr;
        uint32_t vertexCount = 0;
    };

    struct TextRecord {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        uint32_t color = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    struct TextDrawList {
        uint32_t layerId = 0;
        const TextRecord *records = nullptr;
        uint32_t recordCount = 0;
        const char *text = nullptr;
    };

    // What the application hands over at the start of a frame.
    struct Input {
        bool keys[KeyCount] = {};
        // Four components each; a plane whose fourth one is infinite is not used.
        float cullingPlanes[6][4];
        bool orthographic = false;
        float viewOrigin[3] = {};
        float viewDirection[3] = {0.0f, 0.0f, 1.0f};
        Input();
    };

    DebugPrimitives3D();

    void beginFrame();
    void endFrame();
    void sort();
    // Makes the layer current, creating its lists when the id is new.
    void pushLayer(uint32_t id);

    static constexpr uint32_t verticesPerPrimitive(uint32_t kind) { return 3 - kind; }
    static constexpr float LargestDepth = 3.402823466e+38f;

    // Interaction state, reset whenever the mode or the flag changes.
    bool interactionFlag = false;
    uint32_t interactionMode = 0;
    uint64_t interactionSlots[2] = {};
    float interactionDepth = LargestDepth;
    float sizeLarge = 64.0f;
    float sizeSmall = 5.0f;

    // State stacks; the last element is the current value.
    std::vector<uint32_t> colorStack{0xFFFFFFFFu};
    std::vector<float> alphaStack{1.0f};
    std::vector<float> sizeStack{1.0f};
    std::vector<uint8_t> sortingStack{0};
    std::vector<std::array<float, 16>> transformStack;
    std::vector<uint32_t> identifierStack{0x811C9DC5u};
    std::vector<uint32_t> layerStack;

    // Per layer slot three lists, at slot * 3 + kind.
    std::vector<VertexList> unsortedLists;
    std::vector<VertexList> sortedLists;
    std::vector<uint32_t> layerIds;
    uint32_t currentLayer = 0;

    std::vector<DrawList> drawLists;
    std::vector<TextDrawList> textDrawLists;
    std::vector<std::vector<TextRecord>> textLists;
    std::vector<char> textBuffer;

    bool sortDone = false;
    bool endOfFrameDone = false;
    uint32_t primitiveMode = 0;
    uint32_t primitiveKind = NoKind;

    Input input;
    bool previousKeys[KeyCount] = {};
    bool currentKeys[KeyCount] = {};
    float activePlanes[6][4] = {};
    uint32_t activePlaneCount = 0;

private:
    void resetInteraction();
};

// The process-wide context the inspector's frames begin and end.
extern DebugPrimitives3D *const debugPrimitives3DContext;

} // namespace Tolvo
