// The checks every accessibility implementation passes, here on the simulated desktop (the real
// desktop runs them in the desktop suite).

#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"
#include "support/AccessibilityContract.h"

#include "platform/sim/SimAccessibility.h"

namespace lq {
namespace {

// The shared text-element contract runs here against a simulated editor with one text area in one
// window. The text holds a code point above U+FFFF, so its UTF-16 offsets, code points and
// characters differ.
TEST(AccessibilityContract, SimulatedTextElement)
{
    ManualScheduler scheduler;
    SimDesktop desktop(scheduler);
    SimElementSetup area;
    area.name = QStringLiteral("body");
    area.role = AXRole::textArea;
    // "a" takes one UTF-16 unit and the code point after it takes two, so the selection starting
    // at 4 with length 2 covers "bc". It skips the space at offset 3.
    area.text = SimTextSetup{QStringLiteral("a\U0001F600 bc\nsecond line"), text::Utf16Range{4, 2}};
    area.frame = QRectF(100, 200, 400, 300);
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.example.Editor");
    setup.name = QStringLiteral("Editor");
    SimWindowSetup window;
    window.title = QStringLiteral("Document");
    window.name = QStringLiteral("window");
    window.bounds = QRectF(80, 150, 600, 400);
    window.children.push_back(area);
    setup.windows.push_back(window);
    SimApplication& app = desktop.addApplication(setup);

    Accessibility& ax = desktop.accessibility();
    // The contract gets both the application element and the text area's element. The text area is
    // addressed by the process id plus the simulated element id that app.element looks up by its
    // name "body".
    contract::expectTextElementContract(ax, ax.applicationElement(app.pid()),
                                        AXElement::make(app.pid(), app.element(QStringLiteral("body"))));
}

} // namespace
} // namespace lq
