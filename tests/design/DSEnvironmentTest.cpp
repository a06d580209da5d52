// A host set up as the application sets up every host: the legacy-material switch comes from the
// user defaults and the motion settings from the platform, each read at every evaluation.

#include "design/DSEnvironment.h"
#include "design/DSLegacyMaterial.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimMotionPreferences.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

using namespace lq;
using namespace lq::ui;

namespace {

// Wires a host up with installDesignEnvironment over in-memory defaults. Setting and then removing
// the legacy key must change the panel, then restore it exactly, without rebuilding the host.
TEST(DesignEnvironment, LegacyKeyFlipsSurfaceAndShadowWithoutARestart)
{
    MemoryUserDefaults defaults;
    SimMotionPreferences motion;
    ViewHost host([] {
        return View(PanelBackground{16}).frame(100.0, 60.0).modifier(PanelShadowModifier{}).padding(60);
    });
    Environment e;
    installDesignEnvironment(e, defaults, &motion);
    host.setEnvironment(e);
    // Invalidates before each render so the surface and shadow re-read the defaults; samples the
    // panel's centre and a point 30 below it.
    auto frame = [&] {
        host.invalidate();
        const QImage image = host.render(Qt::white);
        return std::pair{image.pixelColor(110, 90), image.pixelColor(110, 60 + 60 + 30)};
    };
    const auto glass = frame();
    defaults.setBool(QString::fromLatin1(kLegacyMaterialDefaultsKey), true);
    const auto legacy = frame();
    EXPECT_NE(glass.first, legacy.first);               // the surface
    EXPECT_LT(legacy.second.red(), glass.second.red()); // the stronger ambient shadow
    defaults.remove(QString::fromLatin1(kLegacyMaterialDefaultsKey));
    // With the key removed, both pixels match the first frame, so a missing key reads as off.
    EXPECT_EQ(frame(), glass);
}

// The installed readers ask the motion preferences object at each call, so its changes show
// without installing again.
TEST(DesignEnvironment, MotionSettingsAreReadAtEveryCall)
{
    MemoryUserDefaults defaults;
    SimMotionPreferences motion;
    Environment e;
    installDesignEnvironment(e, defaults, &motion);
    EXPECT_FALSE(e.reduceMotion());
    EXPECT_FALSE(e.lowPowerMode());
    motion.setReduceMotion(true);
    EXPECT_TRUE(e.reduceMotion());
    motion.setLowPowerMode(true);
    EXPECT_TRUE(e.lowPowerMode());
    EXPECT_FALSE(e.motion().motionAllowed());

    Environment none;
    // With no motion preferences given, motion is allowed, and with the key unset, legacy material
    // is off.
    installDesignEnvironment(none, defaults, nullptr);
    EXPECT_TRUE(none.motion().motionAllowed());
    EXPECT_FALSE(isLegacyMaterialOn(none));
}

} // namespace
