/*
 * Exercises the 3D debug-primitive context without drawing anything. Primitives are written
 * straight into the per-layer lists between beginFrame and endFrame; ending the frame turns them
 * into draw lists, unsorted ones first and then the sorted kinds merged from far to near. Each
 * primitive carries a tag in its colour, so the tests can compare the order of the result. Layers,
 * held keys and the interaction state live on between frames, and several tests depend on that.
 */
#include "tolvo/debug_primitives_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Tolvo::DebugPrimitives3D;
using Kind = DebugPrimitives3D::PrimitiveKind;

// Submits one primitive whose vertices all lie at distance sqrt(key) from the origin, so its
// sort key is key; the colour tags it.
void submit(DebugPrimitives3D &context, Kind kind, float key, uint32_t tag, bool sorted = true) {
    auto &lists = sorted ? context.sortedLists : context.unsortedLists;
    // The lists are stored flat, KindCount of them per layer. currentLayer is a position in
    // layerIds, not a layer id.
    auto &list = lists[context.currentLayer * DebugPrimitives3D::KindCount + kind];
    // A list has to hold whole primitives, so as many vertices are added as the kind needs.
    for (uint32_t v = 0; v < DebugPrimitives3D::verticesPerPrimitive(kind); v++) {
        list.vertices.push_back({std::sqrt(key), 0.0f, 0.0f, 1.0f, tag});
    }
}

struct ListShape {
    uint32_t layer;
    uint32_t kind;
    std::vector<uint32_t> tags;  // one per primitive, in draw order
};

// Reduces the draw lists to what the tests compare. The tag is read from the first vertex of each
// primitive, which is enough because submit gives all its vertices the same one.
std::vector<ListShape> shapes(const DebugPrimitives3D &context) {
    std::vector<ListShape> result;
    for (const auto &list : context.drawLists) {
        ListShape shape{list.layerId, list.kind, {}};
        const uint32_t n = DebugPrimitives3D::verticesPerPrimitive(list.kind);
        EXPECT_EQ(list.vertexCount % n, 0u);
        for (uint32_t i = 0; i < list.vertexCount; i += n) shape.tags.push_back(list.vertices[i].color);
        result.push_back(shape);
    }
    return result;
}

void expectShapes(const DebugPrimitives3D &context, const std::vector<ListShape> &expected) {
    const auto actual = shapes(context);
    // Stops here when the counts differ, since the loop below indexes both vectors by the expected
    // size.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(actual[i].layer, expected[i].layer) << "list " << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << "list " << i;
        EXPECT_EQ(actual[i].tags, expected[i].tags) << "list " << i;
    }
}

TEST(DebugPrimitives3D, AFrameWithoutSubmissionsHasNoDrawLists) {
    DebugPrimitives3D context;
    // The second round shows that an empty frame leaves nothing behind for the next. The sort
    // counts as done even when there was nothing to sort.
    for (int frame = 0; frame < 2; frame++) {
        context.beginFrame();
        context.endFrame();
        EXPECT_TRUE(context.drawLists.empty());
        EXPECT_TRUE(context.textDrawLists.empty());
        EXPECT_TRUE(context.sortDone);
    }
    // The process-wide context the inspector uses starts the same way.
    Tolvo::debugPrimitives3DContext->beginFrame();
    Tolvo::debugPrimitives3DContext->endFrame();
    EXPECT_TRUE(Tolvo::debugPrimitives3DContext->drawLists.empty());
}

TEST(DebugPrimitives3D, SortedKindsMergeBackToFront) {
    struct Case {
        const char *name;
        std::vector<std::tuple<Kind, float, uint32_t>> primitives;
        std::vector<ListShape> expected;
    };
    const Case cases[] = {
        {"lines 5, 3, 1 and a triangle 4 interleave",
         {{Kind::Lines, 3, 3}, {Kind::Lines, 5, 5}, {Kind::Triangles, 4, 4}, {Kind::Lines, 1, 1}},
         {{0, Kind::Lines, {5}}, {0, Kind::Triangles, {4}}, {0, Kind::Lines, {3, 1}}}},
        {"on equal keys the kind being extended goes on",
         {{Kind::Lines, 9, 9}, {Kind::Lines, 2, 2}, {Kind::Points, 2, 20}, {Kind::Triangles, 1, 1}},
         {{0, Kind::Lines, {9, 2}}, {0, Kind::Points, {20}}, {0, Kind::Triangles, {1}}}},
        {"on equal keys at the start the triangles win",
         {{Kind::Points, 6, 60}, {Kind::Triangles, 6, 6}},
         {{0, Kind::Triangles, {6}}, {0, Kind::Points, {60}}}},
        {"one kind makes one list, farthest first",
         {{Kind::Points, 1, 1}, {Kind::Points, 7, 7}, {Kind::Points, 4, 4}},
         {{0, Kind::Points, {7, 4, 1}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new context per case keeps layers and lists of one case out of the next.
        DebugPrimitives3D context;
        context.beginFrame();
        for (const auto &[kind, key, tag] : c.primitives) submit(context, kind, key, tag);
        context.endFrame();
        expectShapes(context, c.expected);
    }
}

TEST(DebugPrimitives3D, UnsortedListsComeFirstAndTheSortRunsOncePerFrame) {
    DebugPrimitives3D context;
    context.beginFrame();
    context.pushLayer(7);
    submit(context, Kind::Points, 1, 11, false);
    // Lies farther away than the unsorted point, yet is expected after it: distance orders the
    // sorted primitives and has no say over the unsorted ones.
    submit(context, Kind::Lines, 2, 2);
    context.endFrame();
    expectShapes(context, {{7, Kind::Points, {11}}, {7, Kind::Lines, {2}}});
    // A second end of the same frame adds the unsorted lists again, not the sorted ones.
    context.endFrame();
    expectShapes(context, {{7, Kind::Points, {11}}, {7, Kind::Lines, {2}}, {7, Kind::Points, {11}}});
    // The next frame starts empty.
    context.beginFrame();
    context.endFrame();
    EXPECT_TRUE(context.drawLists.empty());
}

TEST(DebugPrimitives3D, LayersAreCreatedOnceAndPushingAnExistingOneMakesItCurrent) {
    DebugPrimitives3D context;
    ASSERT_EQ(context.layerIds, std::vector<uint32_t>{0});
    context.pushLayer(5);
    context.pushLayer(9);
    EXPECT_EQ(context.layerIds, (std::vector<uint32_t>{0, 5, 9}));
    // Three layers times three kinds. Text has one list per layer.
    EXPECT_EQ(context.sortedLists.size(), 9u);
    EXPECT_EQ(context.textLists.size(), 3u);

    context.pushLayer(5);
    // This is the position of id 5 in layerIds. Pushing a known id creates no lists, but the stack
    // still records the push.
    EXPECT_EQ(context.currentLayer, 1u);
    EXPECT_EQ(context.layerIds.size(), 3u);
    EXPECT_EQ(context.unsortedLists.size(), 9u);
    EXPECT_EQ(context.layerStack, (std::vector<uint32_t>{0, 5, 9, 5}));

    // Primitives go to the current layer's lists, each layer merged on its own.
    context.beginFrame();
    // The layer chosen before beginFrame is still current, so this line goes to layer 5.
    submit(context, Kind::Lines, 3, 3);
    context.pushLayer(0);
    submit(context, Kind::Lines, 8, 8);
    context.endFrame();
    // Layers come out in the order of their creation, so layer 0 is first although its line was
    // submitted second.
    expectShapes(context, {{0, Kind::Lines, {8}}, {5, Kind::Lines, {3}}});
}

TEST(DebugPrimitives3D, KeysChangeTheModeAndFlagAndResetTheInteraction) {
    DebugPrimitives3D context;
    // Runs one frame with exactly the given keys held. The slot and the depth get marker values
    // before beginFrame, so a reset shows up as a change of those markers.
    auto frameWith = [&](std::initializer_list<int> down) {
        for (bool &key : context.input.keys) key = false;
        for (int key : down) context.input.keys[key] = true;
        context.interactionSlots[0] = 42;
        context.interactionDepth = 1.0f;
        context.beginFrame();
        context.endFrame();
    };
    frameWith({2});
    // Key 2 selects mode 1, key 3 mode 2 and key 4 mode 0. A new press also empties the slot and
    // sets the depth back to its largest value.
    EXPECT_EQ(context.interactionMode, 1u);
    EXPECT_EQ(context.interactionSlots[0], 0u);
    EXPECT_EQ(context.interactionDepth, DebugPrimitives3D::LargestDepth);
    // Held down, the key is no new press: nothing resets.
    frameWith({2});
    EXPECT_EQ(context.interactionMode, 1u);
    EXPECT_EQ(context.interactionSlots[0], 42u);
    // Key 4 wins over key 3 pressed in the same frame; key 1 flips the flag.
    frameWith({3, 4, 1});
    EXPECT_EQ(context.interactionMode, 0u);
    EXPECT_TRUE(context.interactionFlag);
    // Releases every key. Without this frame key 3 would still count as held from the one before,
    // and the next call would not be a press.
    frameWith({});
    frameWith({3});
    EXPECT_EQ(context.interactionMode, 2u);
    // The flag keeps its value because key 1 was not pressed again.
    EXPECT_TRUE(context.interactionFlag);
}

TEST(DebugPrimitives3D, CullingPlanesWithAFiniteDistanceAreActive) {
    DebugPrimitives3D context;
    // The fourth component is a plane's distance. Planes 0 and 4 are given one here and the rest
    // stay inactive.
    context.input.cullingPlanes[0][3] = 1.0f;
    context.input.cullingPlanes[4][3] = 2.0f;
    context.input.viewDirection[0] = 3.0f;
    context.input.viewDirection[1] = 0.0f;
    context.input.viewDirection[2] = 4.0f;
    context.beginFrame();
    ASSERT_EQ(context.activePlaneCount, 2u);
    // Active planes are packed together in order, so plane 4 lands at index 1.
    EXPECT_EQ(context.activePlanes[1][3], 2.0f);
    // beginFrame normalizes the direction in place: the length of (3, 0, 4) is 5, which gives 0.6
    // and 0.8.
    EXPECT_FLOAT_EQ(context.input.viewDirection[0], 0.6f);
    EXPECT_FLOAT_EQ(context.input.viewDirection[2], 0.8f);
    // An orthographic projection leaves plane 0 out.
    context.input.orthographic = true;
    context.beginFrame();
    // The count is rebuilt in each frame, not added to, and with plane 0 left out plane 4 moves up
    // to index 0.
    ASSERT_EQ(context.activePlaneCount, 1u);
    EXPECT_EQ(context.activePlanes[0][3], 2.0f);
}

} // namespace
