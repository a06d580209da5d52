// The screens' darkness on X11: the screen saver and the displays' power saving each darken them;
// they wake when neither does any longer, once, whichever ends last.
#include "platform/linux/x11/X11ScreenPower.h"

#include <gtest/gtest.h>

#include <vector>

namespace lq {
namespace {

struct Step {
    enum Source { saver, displays } source;
    bool on; // the saver on, the displays off
    bool wakes;
};

TEST(ScreenDarknessTest, TheScreensWakeWhenTheLastOfBothSourcesEnds)
{
    using enum Step::Source;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the saver ends", {{saver, true, false}, {saver, false, true}}},
        {"the displays come back on", {{displays, true, false}, {displays, false, true}}},
        {"the saver ends while the displays are still off",
         {{saver, true, false}, {displays, true, false}, {saver, false, false}, {displays, false, true}}},
        {"the displays polled on again and again", {{displays, false, false}, {displays, false, false}}},
        {"the saver ends twice", {{saver, true, false}, {saver, false, true}, {saver, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenDarkness darkness;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const bool woke = step.source == saver ? darkness.setSaverOn(step.on) : darkness.setDisplaysOff(step.on);
            EXPECT_EQ(woke, step.wakes) << "step " << i;
        }
    }
}

} // namespace
} // namespace lq
