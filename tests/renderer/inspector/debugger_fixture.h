/*
 * Renders the debugger inside the inspector harness's "Debugger" tab over a workload that a test
 * builds by hand. Building goes from the outside in: pair(), then projection(), then call() or
 * rectangle(), since each adds to the newest entry of the level above. SetUp() binds the window,
 * popup and pick callbacks to that same workload, so they work on whatever the test has added by
 * the time the harness calls them.
 */
#pragma once

// The debugger as the "Debugger" tab's body over a synthetic workload, with its pick popup and a
// pick at a fixed point of the frame.

#include "inspector_harness.h"

#include "tolvo/debugger.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/presets.h"
#include "tolvo/workload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvo_test {

inline bool shows(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Overlapping matches count too, because the search resumes one character after each hit: "aa" is
// found twice in "aaa".
inline size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The offset sits in the last row, as row vectors need.
inline Tolvo::float4x4 translation(float x, float y, float z) {
    Tolvo::float4x4 m = Tolvo::float4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A row-vector perspective projection with the near and far planes and a vertical field of view
// of 2 atan(1 / 1.5).
inline Tolvo::float4x4 perspective(float nearPlane, float farPlane) {
    Tolvo::float4x4 m;
    m.m[0][0] = 1.5f;
    m.m[1][1] = 1.5f;
    // Depth runs from -1 to 1 after the divide by w = -z. With planes 1 and 3 this element is -2
    // and m[3][2] is -3, so z = -1 gives -1 / 1 and z = -3 gives 3 / 3. The planes must differ.
    m.m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m.m[2][3] = -1.0f;
    m.m[3][2] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return m;
}

class DebuggerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        harness.context.debuggerWindow = [this] {
            debugger().renderWindow(harness.vi, w, framebuffers, harness.cache.cache, key, createMod);
            if (createMod) createdMods++;
        };
        harness.context.drawCallPopup = [this] { return Tolvo::Debugger::drawCallPopup(debugger(), w); };
        // The pointer position handed in is ignored; pickX and pickY decide where the pick lands.
        harness.context.pickDrawCalls = [this](float, float) { Tolvo::Debugger::pickDrawCalls(debugger(), w, pickX, pickY); };
        harness.selectTab("Debugger");
    }

    Tolvo::Debugger &debugger() { return harness.debugger; }

    void pair(uint32_t color, uint32_t depth = 0, uint8_t colorSiz = 2) {
        // Grows the list only when every slot is in use; a slot left from earlier is reused, hence
        // the reset() below.
        if (w.framebufferPairs.size() <= w.framebufferPairCount) w.framebufferPairs.resize(w.framebufferPairCount + 1);
        Tolvo::FramebufferPair &p = w.framebufferPairs[w.framebufferPairCount++];
        p.reset();
        p.colorAddress = color;
        p.colorSiz = colorSiz;
        p.depthAddress = depth;
    }
    void projection(uint32_t type, uint32_t transformIndex = 0) { w.currentPair().addProjection(transformIndex, type); }
    // Needs a pair with a projection, or the index below has no last entry. Returns the stored
    // call, not the argument, so a test can go on editing it in place.
    Tolvo::DrawCall &call(const Tolvo::DrawCall &d = {}) {
        w.currentPair().addDrawCall(d);
        w.drawCallCount++;
        Tolvo::Projection &p = w.currentPair().projections[w.currentPair().projectionCount - 1];
        return p.drawCalls[p.drawCallCount - 1];
    }
    Tolvo::DrawCall &rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Tolvo::DrawCall d;
        d.rect = Tolvo::FixedRect(left, top, right, bottom);
        d.triangleCount = 2;
        return call(d);
    }
    uint32_t color(uint32_t i, uint32_t j, uint32_t k) const {
        return Tolvo::loadHighlightColor(w.framebufferPairs[i].projections[j].drawCalls[k]);
    }

    InspectorHarness harness;
    Tolvo::Workload w;
    Tolvo::FramebufferManager framebuffers;
    Tolvo::DrawCallKey key;
    bool createMod = false;
    int createdMods = 0;
    float pickX = 50.0f;
    float pickY = 50.0f;
};

} // namespace tolvo_test
