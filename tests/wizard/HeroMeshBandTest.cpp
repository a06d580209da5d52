// The welcome screen's band in a wizard window in virtual time: the mesh's rest pose and drift,
// redraws at most 20 a second and only while the window is key and the system allows motion, a
// fresh drift from the rest pose after each pause, and the window-key reader it listens to.

#include "base/ManualScheduler.h"
#include "design/DSColor.h"
#include "design/DSEnvironment.h"
#include "design/DSScheduler.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimMotionPreferences.h"
#include "platform/sim/SimWizardWindows.h"
#include "ui/Element.h"
#include "ui/MeshGradient.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"
#include "ui/WindowKeySource.h"
#include "wizard/HeroMeshBand.h"
#include "wizard/WindowKeyReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lq {
namespace {

using ui::MeshPoint;

TEST(HeroMeshBandMesh, RestsAtZeroAndDriftsByTheThreeWaves)
{
    const auto rest = HeroMeshBand::meshPoints(0);
    const std::array<MeshPoint, 9> grid{{{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}}};
    EXPECT_EQ(rest, grid);

    // At 5.75 s the slow wave is at an eighth of its turn and the middle one at its crest.
    const auto p = HeroMeshBand::meshPoints(5.75);
    const auto a = float(0.05 * std::sin(std::numbers::pi / 4));
    const auto b = 0.04f;
    const auto c = float(0.06 * std::sin(2 * std::numbers::pi * 5.75 / 17));
    const std::array<MeshPoint, 9> drifted{{{0, 0}, {0.5f + a, 0}, {1, 0},
                                            {0, 0.5f + b}, {0.5f + c, 0.5f - b}, {1, 0.5f - b},
                                            {0, 1}, {0.5f - a, 1}, {1, 1}}};
    EXPECT_EQ(p, drifted);

    const ui::MeshGradient mesh = HeroMeshBand::mesh(0);
    EXPECT_TRUE(mesh.isValid());
    EXPECT_EQ(mesh.colors[1], ui::Color(DSColor::accentHover).opacity(0.16));
    EXPECT_EQ(mesh.colors[8], ui::Color(DSColor::accent).opacity(0.02));
}

TEST(MeshGradientDrawing, BlendsSmoothlyBetweenItsPoints)
{
    ui::MeshGradient mesh;
    mesh.points = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}};
    mesh.colors.assign(9, ui::Color::sRGB(1, 0, 0));
    mesh.colors[4] = ui::Color::sRGB(0, 0, 1);
    // At a grid point the colour is that point's; half way it is an even blend.
    EXPECT_EQ(mesh.color(0.5, 0.5, ui::ColorScheme::light), QColor::fromRgbF(0, 0, 1));
    EXPECT_EQ(mesh.color(0, 0, ui::ColorScheme::light), QColor::fromRgbF(1, 0, 0));
    const QColor half = mesh.color(0.25, 0.5, ui::ColorScheme::light);
    EXPECT_NEAR(half.redF(), 0.5, 0.01);
    EXPECT_NEAR(half.blueF(), 0.5, 0.01);
    // Displaced points move the picture: the middle lies where the middle point was put.
    mesh.points[4] = {0.7f, 0.3f};
    EXPECT_EQ(mesh.position(0.5, 0.5), QPointF(0.7f, 0.3f));

    ui::ViewHost host([mesh] { return mesh.view().frame(80, 40); });
    host.setProposal(ui::ProposedSize(QSizeF(80, 40)));
    const QImage image = host.render(Qt::white);
    EXPECT_GT(qBlue(image.pixel(int(80 * 0.7), int(40 * 0.3))), 200);
    EXPECT_GT(qRed(image.pixel(2, 2)), 200);
}

// A band alone in a wizard window of the simulated server.
class HeroMeshBandTest : public ::testing::Test {
protected:
    void make()
    {
        window = windows.createWindow(QStringLiteral("band"), QSizeF(460, 120), [] { return ui::View(HeroMeshBand{}); });
        sim().content().setScheduler(&scheduler);
        ui::Environment e = sim().content().environment();
        installDesignEnvironment(e, defaults, &motion);
        e.set<DSSchedulerKey>(&scheduler);
        sim().content().setEnvironment(e);
        sim().orderFront();
        settle();
    }
    SimWizardWindow& sim() { return static_cast<SimWizardWindow&>(*window); }
    void settle()
    {
        scheduler.runUntilIdle();
        sim().content().update();
        scheduler.runUntilIdle();
    }
    /// Evaluations of the band over one second.
    int framesInOneSecond()
    {
        settle();
        const int before = sim().content().evaluationCount();
        for (int i = 0; i < 100; ++i) {
            scheduler.advance(Duration(0.01));
            sim().content().update();
        }
        return sim().content().evaluationCount() - before;
    }
    MeshPoint topMiddle() const
    {
        const ui::MeshGradient* mesh = find(*window->content().rootElement());
        return mesh ? mesh->points[1] : MeshPoint{-1, -1};
    }
    static const ui::MeshGradient* find(const ui::Element& e)
    {
        if (const ui::MeshGradient* m = ui::drawnMesh(e)) return m;
        for (const auto& c : e.children())
            if (const ui::MeshGradient* m = find(*c)) return m;
        return nullptr;
    }
    void key(bool on)
    {
        if (on) sim().makeKeyAndOrderFront();
        else sim().resignKey();
        settle();
    }

    ManualScheduler scheduler;
    MemoryUserDefaults defaults;
    SimMotionPreferences motion;
    SimFloatingPanels panels;
    SimWizardWindows windows{panels, &scheduler};
    std::unique_ptr<WizardWindow> window;
};

TEST_F(HeroMeshBandTest, DriftsAtMostTwentyFramesASecondOnlyWhileKey)
{
    make();
    EXPECT_EQ(framesInOneSecond(), 0) << "still until the window is key";
    EXPECT_EQ(topMiddle(), (MeshPoint{0.5f, 0}));

    key(true);
    const int frames = framesInOneSecond();
    EXPECT_LE(frames, 21);
    EXPECT_GE(frames, 15);
    EXPECT_GT(topMiddle().x, 0.5f) << "drifting";

    key(false);
    EXPECT_EQ(topMiddle(), (MeshPoint{0.5f, 0})) << "back to the rest pose at once";
    EXPECT_LE(framesInOneSecond(), 1);

    // Regained: the drift starts again from t = 0.
    scheduler.advance(Duration(3));
    key(true);
    EXPECT_EQ(topMiddle(), (MeshPoint{0.5f, 0}));
    scheduler.advance(Duration(0.05));
    settle();
    EXPECT_NEAR(topMiddle().x, 0.5 + 0.05 * std::sin(std::numbers::pi * 0.05 / 23), 1e-4);
}

TEST_F(HeroMeshBandTest, ReduceMotionAndLowPowerKeepItStill)
{
    motion.setReduceMotion(true);
    make();
    key(true);
    EXPECT_EQ(framesInOneSecond(), 0);

    // Turned off alone, Reduce Motion changes nothing until the next power-state notification.
    motion.setReduceMotion(false);
    EXPECT_EQ(framesInOneSecond(), 0);
    motion.setLowPowerMode(false); // a power-state notification: the settings are read again
    EXPECT_GE(framesInOneSecond(), 15);

    motion.setLowPowerMode(true);
    settle();
    EXPECT_EQ(topMiddle(), (MeshPoint{0.5f, 0}));
    EXPECT_EQ(framesInOneSecond(), 0);
}

TEST(KeyObservingView, FollowsTheWindowItIsIn)
{
    ManualScheduler scheduler;
    auto first = std::make_shared<ui::WindowKeySource>();
    auto second = std::make_shared<ui::WindowKeySource>();
    std::vector<bool> reports;
    KeyObservingView view;
    view.onChange = [&](bool key) { reports.push_back(key); };

    first->setKey(true);
    view.viewDidMoveToWindow(first);
    first->setKey(false);
    second->setKey(true);
    view.viewDidMoveToWindow(second);
    first->setKey(true); // the old window is no longer heard
    second->setKey(false);
    view.viewDidMoveToWindow(nullptr);
    second->setKey(true);
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false, false}));
}

TEST(WindowKeyReader, WritesTheBindingOnALaterTurn)
{
    ManualScheduler scheduler;
    SimFloatingPanels panels;
    SimWizardWindows windows{panels, &scheduler};
    bool isKey = false;
    int writes = 0;
    ui::Binding<bool> binding([&] { return isKey; }, [&](bool v) {
        isKey = v;
        ++writes;
    });
    auto window = windows.createWindow(QStringLiteral("reader"), QSizeF(10, 10),
                                       [binding] { return ui::View(WindowKeyReader{binding}); });
    auto& sim = static_cast<SimWizardWindow&>(*window);
    sim.makeKeyAndOrderFront();
    sim.content().update();
    EXPECT_EQ(writes, 0) << "not inside the evaluation";
    scheduler.runUntilIdle();
    EXPECT_TRUE(isKey);
    sim.resignKey();
    EXPECT_TRUE(isKey) << "not inside the notification";
    scheduler.runUntilIdle();
    EXPECT_FALSE(isKey);
}

} // namespace
} // namespace lq
