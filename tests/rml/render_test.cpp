// Painting through the render interface: boxes, borders with radii, text, clipping and
// scrolling, transforms, opacity and paint order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recording_render_interface.h"

namespace {

using PaintTest = RenderTest;
const Rml::Colourb kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

TEST_F(PaintTest, RoundedBorderedCardDrawsRingAroundBackground) {
  Load("<div id='card'/>",
       "#card { margin: 10px; width: 196px; height: 96px; border: 2px #ff0000; border-radius: 12px; "
       "background-color: #0000ff; }");
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  const auto& d = recorder.draws[0];
  EXPECT_EQ(d.texture, 0u);
  EXPECT_EQ(d.indices.size() % 3, 0u);
  Rml::Vector2f bg_min(1e9f, 1e9f), bg_max(-1e9f, -1e9f);
  for (const Rml::Vertex& v : d.vertices) {
    // Nothing reaches into the cut corners.
    const float dx = std::max(std::max(22.f - v.position.x, v.position.x - 198.f), 0.f);
    const float dy = std::max(std::max(22.f - v.position.y, v.position.y - 98.f), 0.f);
    EXPECT_LE(std::hypot(dx, dy), 12.01f);
    if (v.colour == kBlue) {
      bg_min = {std::min(bg_min.x, v.position.x), std::min(bg_min.y, v.position.y)};
      bg_max = {std::max(bg_max.x, v.position.x), std::max(bg_max.y, v.position.y)};
    }
  }
  // The border ring spans the border box, the background the padding box.
  EXPECT_EQ(d.Min(), Rml::Vector2f(10, 10));
  EXPECT_EQ(d.Max(), Rml::Vector2f(210, 110));
  EXPECT_EQ(bg_min, Rml::Vector2f(12, 12));
  EXPECT_EQ(bg_max, Rml::Vector2f(208, 108));
  EXPECT_TRUE(d.HasColour(kRed));
}

TEST_F(PaintTest, PerSideBorderColoursAndNothingForEmptyBoxes) {
  Load("<div id='a'/><div id='empty'/>",
       "#a { width: 20px; height: 20px; border-width: 1px 0px 3px 0px; border-top-color: #ff0000; "
       "border-bottom-color: #00ff00; } #empty { width: 20px; height: 20px; }");
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  const auto& d = recorder.draws[0];
  float red_max_y = 0, green_min_y = 1e9f;
  for (size_t i = 0; i < d.indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const Rml::Vertex& v = d.vertices[size_t(d.indices[i + size_t(k)])];
      if (v.colour == kRed) red_max_y = std::max(red_max_y, v.position.y);
      if (v.colour == kGreen) green_min_y = std::min(green_min_y, v.position.y);
    }
  EXPECT_FLOAT_EQ(red_max_y, 1.f);
  EXPECT_FLOAT_EQ(green_min_y, 21.f);
}

TEST_F(PaintTest, TextDrawsGlyphQuadsFromAGeneratedAtlas) {
  Load("<p id='t'>Hi Wo</p>", "#t { color: #00ff00; width: 300px; }");
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  const auto& d = recorder.draws[0];
  ASSERT_NE(d.texture, 0u);
  ASSERT_EQ(recorder.generated.size(), 1u);
  EXPECT_EQ(recorder.generated[0].dimensions, Rml::Vector2i(512, 512));
  EXPECT_EQ(d.vertices.size(), 4u * 4u);  // four glyphs with ink
  EXPECT_TRUE(d.HasColour(kGreen));
  // The atlas holds coverage in alpha: the glyph quads point at pixels with ink.
  const Rml::byte* pixels = recorder.Pixels(d.texture);
  ASSERT_NE(pixels, nullptr);
  bool ink = false;
  const auto& v0 = d.vertices[0];
  const auto& v2 = d.vertices[2];
  for (int y = int(v0.tex_coord.y * 512); y < int(v2.tex_coord.y * 512); ++y)
    for (int x = int(v0.tex_coord.x * 512); x < int(v2.tex_coord.x * 512); ++x) ink |= pixels[(y * 512 + x) * 4 + 3] > 128;
  EXPECT_TRUE(ink);
  // A second frame reuses the atlas.
  Frame();
  EXPECT_EQ(recorder.generated.size(), 1u);
}

TEST_F(PaintTest, FontFacesMatchWeightAndLetterSpacingWidensText) {
  Rml::ElementDocument* doc = Load("<p id='n'>Wide text</p><p id='b'>Wide text</p><p id='s'>Wide text</p>",
                                   "p { display: inline-block; } #b { font-weight: bold; } #s { letter-spacing: 2px; }");
  Frame();
  const float normal = doc->GetElementById("n")->GetOffsetWidth();
  EXPECT_GT(doc->GetElementById("b")->GetOffsetWidth(), normal + 5.f);  // the bold face is wider
  EXPECT_FLOAT_EQ(doc->GetElementById("s")->GetOffsetWidth(), normal + 2.f * 9.f);
}

TEST_F(PaintTest, FallbackFacesSupplyMissingGlyphs) {
  ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", true));
  // U+1D400 (bold capital A) is not in DejaVu Sans; U+4E00 is in neither face.
  Rml::ElementDocument* doc = Load("<p id='math'>\xf0\x9d\x90\x80</p><p id='none'>\xe4\xb8\x80</p>"
                                   "<p id='rep'>\xef\xbf\xbd</p>",
                                   "p { display: inline-block; }");
  Frame();
  EXPECT_NE(doc->GetElementById("math")->GetOffsetWidth(), doc->GetElementById("rep")->GetOffsetWidth());
  EXPECT_GT(doc->GetElementById("math")->GetOffsetWidth(), 5.f);
  // A character no face has shows the replacement glyph.
  EXPECT_EQ(doc->GetElementById("none")->GetOffsetWidth(), doc->GetElementById("rep")->GetOffsetWidth());
}

TEST_F(PaintTest, KerningPullsPairsTogether) {
  Rml::ElementDocument* doc = Load("<p id='k'>AV</p><p id='a'>A</p><p id='v'>V</p>", "p { display: inline-block; }");
  Frame();
  EXPECT_LT(doc->GetElementById("k")->GetOffsetWidth(),
            doc->GetElementById("a")->GetOffsetWidth() + doc->GetElementById("v")->GetOffsetWidth() - 0.5f);
}

TEST_F(PaintTest, ScrollAreaClipsAndShowsItsScrollbar) {
  Rml::ElementDocument* doc = Load(
      "<div id='area'><div id='content'/><div id='last'/></div>",
      "#area { width: 200px; height: 100px; overflow-y: auto; padding: 5px; }"
      "#content { height: 250px; background-color: #0000ff; } #last { height: 50px; }"
      "scrollbarvertical { width: 10px; } sliderbar { background-color: #ff0000; }");
  Frame();
  Rml::Element* area = doc->GetElementById("area");
  // The bar takes its width from the content.
  EXPECT_FLOAT_EQ(doc->GetElementById("content")->GetOffsetWidth(), 190.f);
  const auto content = recorder.WithColour(kBlue);
  ASSERT_EQ(content.size(), 1u);
  EXPECT_TRUE(content[0]->scissor);
  EXPECT_EQ(content[0]->scissor_region, (Rml::Rectanglei{0, 0, 210, 110}));
  const auto bar = recorder.WithColour(kRed);
  ASSERT_EQ(bar.size(), 1u);
  // Content 310 px high in a 110 px view: the bar is 110 * 110 / 310 long, at the top, on the right.
  EXPECT_FLOAT_EQ(bar[0]->Min().x, 200.f);
  EXPECT_FLOAT_EQ(bar[0]->Max().x, 210.f);
  EXPECT_FLOAT_EQ(bar[0]->Min().y, 0.f);
  EXPECT_NEAR(bar[0]->Max().y, 110.f * 110.f / 310.f, 0.01f);
  EXPECT_FLOAT_EQ(area->GetScrollHeight(), 310.f);

  // The wheel scrolls the area, clamped to its range, and moves the bar and the content.
  context->ProcessMouseMove(50, 50, 0);
  EXPECT_FALSE(context->ProcessMouseWheel(100.f, 0));
  EXPECT_FLOAT_EQ(area->GetScrollTop(), 200.f);
  Frame();
  EXPECT_NEAR(recorder.WithColour(kRed)[0]->Max().y, 110.f, 0.01f);
  EXPECT_FLOAT_EQ(recorder.WithColour(kBlue)[0]->Min().y, 5.f - 200.f);
  // Hidden parts of the content are not hit outside the clip.
  EXPECT_EQ(context->GetElementAtPoint({50, 107}), area);
  EXPECT_NE(context->GetElementAtPoint({50, 150}), doc->GetElementById("content"));
}

TEST_F(PaintTest, ScrollIntoViewNearestMovesOnlyAsFarAsNeeded) {
  Rml::ElementDocument* doc = Load(
      "<div id='list'><div id='i0'/><div id='i1'/><div id='i2'/><div id='i3'/><div id='i4'/></div>",
      "#list { height: 100px; overflow: hidden auto; } #list div { height: 40px; }");
  Frame();
  Rml::Element* list = doc->GetElementById("list");
  const Rml::ScrollIntoViewOptions nearest(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest);
  doc->GetElementById("i1")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 0.f);  // already visible
  doc->GetElementById("i3")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 60.f);  // bottom edge aligned
  doc->GetElementById("i0")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 0.f);
  // Smooth scrolling gets there over a few updates.
  doc->GetElementById("i4")->ScrollIntoView(
      Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest, Rml::ScrollBehavior::Smooth));
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 0.f);
  context->Update();
  const float partway = list->GetScrollTop();
  EXPECT_GT(partway, 0.f);
  EXPECT_LT(partway, 100.f);
  for (int i = 0; i < 30; ++i) context->Update();
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 100.f);
}

TEST_F(PaintTest, RotatedIconSetsItsTransformAndIsHitThroughIt) {
  Rml::ElementDocument* doc = Load(
      "<div id='icon'/><div id='moved'/>",
      "#icon { margin-left: 100px; width: 40px; height: 20px; background-color: #ff0000; transform: rotate(180deg); }"
      "#moved { width: 40px; height: 20px; background-color: #00ff00; transform: translate(50%, 0px) scale(2); }");
  Frame();
  const auto icon = recorder.WithColour(kRed);
  ASSERT_EQ(icon.size(), 1u);
  ASSERT_TRUE(icon[0]->transform.has_value());
  // A half turn about the centre (120, 10) maps the top-left corner onto the bottom-right one.
  const Rml::Vector2f p = icon[0]->transform->TransformPoint({100, 0});
  EXPECT_NEAR(p.x, 140.f, 1e-3f);
  EXPECT_NEAR(p.y, 20.f, 1e-3f);
  // The transform ends with the element.
  const auto moved = recorder.WithColour(kGreen);
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_TRUE(moved[0]->transform.has_value());
  EXPECT_FALSE(recorder.transform.has_value());
  // Moved 20 px right and doubled about its centre (20, 30): it covers x 0..80, y 20..40.
  EXPECT_EQ(context->GetElementAtPoint({75, 38}), doc->GetElementById("moved"));
  EXPECT_EQ(context->GetElementAtPoint({2, 38}), doc->GetElementById("moved"));
  EXPECT_EQ(context->GetElementAtPoint({85, 38}), doc);
}

TEST_F(PaintTest, OpacityFadesTheSubtreeAndHiddenElementsDrawNothing) {
  Load("<div id='fade'><div id='inner'/></div><div id='hidden'/><div id='none'/>",
       "#fade { opacity: 0.5; } #inner { height: 10px; background-color: #ff000080; }"
       "#hidden { visibility: hidden; height: 10px; background-color: #00ff00; }"
       "#none { display: none; height: 10px; background-color: #00ff00; }");
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  EXPECT_TRUE(recorder.draws[0].HasColour(Rml::Colourb(255, 0, 0, 64)));
}

TEST_F(PaintTest, PositionedElementsPaintAboveLaterFlow) {
  Load("<div id='over'/><div id='flow'/>",
       "#over { position: relative; height: 10px; background-color: #ff0000; }"
       "#flow { height: 10px; background-color: #00ff00; }");
  Frame();
  ASSERT_EQ(recorder.draws.size(), 2u);
  EXPECT_TRUE(recorder.draws[0].HasColour(kGreen));
  EXPECT_TRUE(recorder.draws[1].HasColour(kRed));
}

TEST_F(PaintTest, UnchangedFramesReuseGeometryAndRestylesRebuildIt) {
  Rml::ElementDocument* doc = Load("<div id='a'/>", "#a { height: 10px; background-color: #ff0000; } #a.on { background-color: #00ff00; }");
  Frame();
  EXPECT_TRUE(recorder.draws[0].HasColour(kRed));
  doc->GetElementById("a")->SetClass("on", true);
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  EXPECT_TRUE(recorder.draws[0].HasColour(kGreen));
}

TEST_F(PaintTest, ScrollbarFollowsDragsAndTrackPresses) {
  Rml::ElementDocument* doc = Load(
      "<div id='area'><div id='content'/></div>",
      "#area { width: 200px; height: 100px; overflow-y: scroll; tab-index: auto; } #content { height: 400px; }"
      "scrollbarvertical { width: 10px; } sliderbar { background-color: #ff0000; }");
  Frame();
  Rml::Element* area = doc->GetElementById("area");
  // Inside the 200 px width, the bar is 25 px long on a 100 px track: 75 px of travel for 300 px
  // of scrolling.
  context->ProcessMouseMove(195, 5, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(195, 20, 0);
  context->ProcessMouseMove(195, 30, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_FLOAT_EQ(area->GetScrollTop(), 100.f);
  // The bar is a part of the area, a tab stop here: the press focused the area.
  EXPECT_EQ(context->GetFocusElement(), area);
  Frame();
  EXPECT_FLOAT_EQ(recorder.WithColour({255, 0, 0})[0]->Min().y, 25.f);
  // Pressing the track below the bar scrolls a page.
  context->ProcessMouseMove(195, 90, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_FLOAT_EQ(area->GetScrollTop(), 200.f);
}

// Painting and hit testing follow one order: at every point, the element hit is the one whose
// box was drawn last there. Flow siblings overlap through a negative margin, a relatively
// positioned box covers later flow, an absolute box covers both, and a child overhangs its parent.
TEST_F(PaintTest, HitTestsFindWhatWasDrawnOnTop) {
  Rml::ElementDocument* doc = Load(
      "<div id='a'/><div id='b'><div id='child'/></div><div id='c'/><div id='d'/>",
      "body { height: 120px; } #a { width: 100px; height: 40px; background-color: #ff0000; }"
      "#b { position: relative; left: 20px; top: -20px; width: 100px; height: 40px; background-color: #00ff00; }"
      "#child { width: 150px; height: 10px; margin-top: 25px; background-color: #ffff00; }"
      "#c { margin-top: -50px; margin-left: 60px; width: 100px; height: 60px; background-color: #0000ff; }"
      "#d { position: absolute; left: 10px; top: 10px; width: 30px; height: 80px; background-color: #ff00ff; }");
  Frame();
  const std::pair<Rml::Colourb, const char*> boxes[] = {{kRed, "a"}, {kGreen, "b"}, {{255, 255, 0}, "child"},
                                                        {kBlue, "c"}, {{255, 0, 255}, "d"}};
  for (float y = 1.f; y < 100.f; y += 4.f)
    for (float x = 1.f; x < 200.f; x += 4.f) {
      const char* drawn = "";  // the document
      for (const auto& draw : recorder.draws)
        if (draw.Min().x <= x && x < draw.Max().x && draw.Min().y <= y && y < draw.Max().y)
          for (const auto& [colour, id] : boxes)
            if (draw.HasColour(colour)) drawn = id;
      const Rml::Element* hit = context->GetElementAtPoint({x, y});
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->GetId(), drawn) << "at " << x << ", " << y;
    }
  (void)doc;
}

struct UnloadLog : Rml::Plugin {
  int GetEventClasses() override { return EVT_DOCUMENT; }
  void OnDocumentUnload(Rml::ElementDocument* document) override { unloaded.push_back(document); }
  std::vector<Rml::ElementDocument*> unloaded;
};

// The front end's root document removes itself from its parent at shutdown: the context lets it
// go with everything that pointed into it, and keeps updating and drawing the rest.
TEST_F(PaintTest, DocumentRemovedFromItsParentLeavesTheContext) {
  UnloadLog log;
  Rml::RegisterPlugin(&log);
  Rml::ElementDocument* kept = Load("<div id='k'/>", "#k { height: 10px; background-color: #00ff00; }");
  Rml::ElementDocument* removed = Load("<div id='r'/>", "#r { height: 10px; background-color: #ff0000; }");
  Frame();
  Rml::Element* inside = removed->GetElementById("r");
  ASSERT_TRUE(inside->Focus());
  context->ProcessMouseMove(5, 5, 0);
  ASSERT_EQ(context->GetHoverElement(), inside);
  removed->Close();  // queued for the next update: must not come back once the document is gone

  Rml::ElementPtr owned = context->GetRootElement()->RemoveChild(removed);
  ASSERT_EQ(owned.get(), removed);
  EXPECT_EQ(context->GetNumDocuments(), 1);
  EXPECT_EQ(context->GetDocument(0), kept);
  EXPECT_EQ(log.unloaded, std::vector<Rml::ElementDocument*>{removed});
  EXPECT_EQ(removed->GetContext(), nullptr);
  EXPECT_FALSE(removed->Contains(context->GetFocusElement()));
  EXPECT_FALSE(removed->Contains(context->GetHoverElement()));
  owned.reset();

  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  EXPECT_TRUE(recorder.draws[0].HasColour(kGreen));
  EXPECT_EQ(context->GetHoverElement(), kept->GetElementById("k"));
  context->UnloadAllDocuments();
  Frame();
  EXPECT_TRUE(recorder.draws.empty());
  EXPECT_EQ(log.unloaded.size(), 2u);
  Rml::UnregisterPlugin(&log);
}

// Numbers that mean nothing as a style (NaN, infinite, beyond a float) are refused wherever they
// come from; a length that overflows to infinity counts as 0; translations in dp follow the ratio.
TEST_F(PaintTest, NonFiniteNumbersAreRefusedAndDpTranslationsScale) {
  context->SetDensityIndependentPixelRatio(2.f);
  Rml::ElementDocument* doc = Load(
      "<div id='box'/><div id='wide'/><div id='clip'><div id='inner'/></div>",
      "#box { width: 10dp; height: 10dp; background-color: #ff0000; transform: translateX(10dp); }"
      "#wide { width: 3e38dp; height: 5px; }"
      "#clip { width: 3e38px; padding-right: 3e38px; height: 20px; overflow: hidden; }"
      "#inner { height: 5px; background-color: #0000ff; }");
  Rml::Element* box = doc->GetElementById("box");
  using Rml::PropertyId, Rml::Property, Rml::Unit;
  auto transform = [](Rml::TransformPrimitive p) { return Property(Rml::Transform::MakeProperty({p}), Unit::TRANSFORM); };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::pair<PropertyId, Property> refused[] = {
      {PropertyId::Width, Property(nan, Unit::PX)},
      {PropertyId::Height, Property(inf, Unit::DP)},
      {PropertyId::MarginLeft, Property(1e300, Unit::PX)},
      {PropertyId::Opacity, Property(nan, Unit::NUMBER)},
      {PropertyId::FontSize, Property(-inf, Unit::PX)},
      {PropertyId::Transform, transform(Rml::Transforms::TranslateX(nan))},
      {PropertyId::Transform, transform(Rml::Transforms::Scale2D(1.f, inf))},
  };
  for (const auto& [id, property] : refused) EXPECT_FALSE(box->SetProperty(id, property)) << property.ToString();
  box->SetScrollTop(nan);
  Frame();

  EXPECT_EQ(box->GetBox().GetSize(), Rml::Vector2f(20, 20));
  const auto drawn = recorder.WithColour({255, 0, 0, 255});  // fully opaque still
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_TRUE(drawn[0]->transform.has_value());
  EXPECT_FLOAT_EQ(drawn[0]->transform->TransformPoint({0, 0}).x, 20.f);
  EXPECT_EQ(box->GetScrollTop(), 0.f);
  EXPECT_EQ(doc->GetElementById("wide")->GetBox().GetSize().x, 0.f);
  // A clip wider than any int: the scissor still covers the screen from its left edge.
  const auto inner = recorder.WithColour({0, 0, 255});
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_TRUE(inner[0]->scissor);
  EXPECT_EQ(inner[0]->scissor_region.x, 0);
  EXPECT_GE(inner[0]->scissor_region.width, 800);
}

}  // namespace
