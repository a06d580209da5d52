// Geometry readers and the preferences their content reports up.

#include "UiTestSupport.h"

#include "ui/GeometryReader.h"

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// Reported heights reduce to the largest one, and 60 is reported when no view sets a value.
struct MaxKey : LargestValueWins<double> {
    static double defaultValue() { return 60; }
};
struct LastKey : LastValueWins<double> {
    static double defaultValue() { return 76; }
};

TEST(Preferences, ReducersCombineAndChangesAreReported)
{
    lq::Observable<double> height(100.0);
    std::vector<double> largest, last;
    // Each box's background reader reports its own height under both keys; box "a" takes its
    // height from the observable and box "b" is fixed at 40.
    Scene scene([&] {
        auto measured = [](const char* id, double h) {
            return box(id, 50, h).background(GeometryReader([](const GeometryProxy& g) {
                return View(Color::clear()).preference<MaxKey>(g.size.height()).preference<LastKey>(g.size.height());
            }));
        };
        return VStack({measured("a", height.get()), measured("b", 40)})
            .onPreferenceChange<MaxKey>([&](const double& v) { largest.push_back(v); })
            .onPreferenceChange<LastKey>([&](const double& v) { last.push_back(v); });
    });
    scene.host.observe(height);
    // At first the heights are 100 and 40, so the largest is 100 and the last, in stack order, is
    // b's 40.
    EXPECT_EQ(largest, (std::vector<double>{100}));
    EXPECT_EQ(last, (std::vector<double>{40}));
    // When a's height drops to 30, the largest becomes 40 and is reported, while the last stays 40
    // and no callback fires.
    height.set(30.0);
    scene.settle();
    EXPECT_EQ(largest, (std::vector<double>{100, 40}));
    EXPECT_EQ(last, (std::vector<double>{40})); // unchanged: not reported again
}

TEST(Preferences, WithoutValuesTheDefaultIsReported)
{
    std::vector<double> seen;
    // Nothing sets MaxKey here, so the callback receives the default of 60 once.
    Scene scene([&] { return box("a", 10, 10).onPreferenceChange<MaxKey>([&](const double& v) { seen.push_back(v); }); });
    EXPECT_EQ(seen, (std::vector<double>{60}));
}

TEST(GeometryReaders, TakeTheOfferedSizeAndBuildForIt)
{
    QSizeF seen;
    auto l = layOut(box("content", 120, 30).background(GeometryReader([&](const GeometryProxy& g) {
        seen = g.size;
        return View(Color::clear());
    })));
    // As a background, the reader is offered exactly the content's 120 by 30.
    EXPECT_EQ(seen, QSizeF(120, 30));
    auto alone = layOut(GeometryReader([](const GeometryProxy&) { return View(); }).accessibilityIdentifier("r"),
                        ProposedSize(300.0, 200.0));
    // Standing alone, the reader takes the whole 300 by 200 proposal.
    EXPECT_EQ(alone["r"].size(), QSizeF(300, 200));
}

} // namespace
