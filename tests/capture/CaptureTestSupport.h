#pragma once
// The simulated desktop as capture code meets it at run time: the 1.0 s process-wide messaging
// time-out set as start-up does, notes kept in a recorder on virtual time, and helpers that
// build an editor or a browser and drive tasks to completion in virtual time.

#include "platform/AccessibilityNames.h"
#include "platform/SimTestSupport.h"

#include "capture/AXTreeEnhancer.h"
#include "capture/AXUtilities.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/CaptureNoteSink.h"
#include "context/CaptureLimitationRecorder.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "support/SimElements.h"

namespace lq::capturetest {

/// What the user had on the clipboard before a capture or a paste borrowed it: text and a picture.
inline const std::vector<SimPasteboard::Item> kUserClip = {{PasteboardType::string, QByteArray("what the user copied")},
                                                           {PasteboardType::png, QByteArray("\x89PNG-bytes", 10)}};

class CaptureTest : public simtest::SimDesktopTest {
protected:
    CaptureTest()
    {
        desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), 1.0);
    }

    /// Lets virtual time run until `task` has finished (at most `limit`); returns its value.
    template<typename T>
    T finish(const Task<T>& task, Duration limit = Duration(60))
    {
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, limit));
        if constexpr (!std::is_void_v<T>) return task.result();
    }

    /// An application in front whose focused text area holds `text` with `selection`.
    SimApplication& addEditor(const QString& text, std::optional<text::Utf16Range> selection,
                              const SimCopyBehavior& copy = {}, const QString& bundle = QStringLiteral("com.example.Editor"))
    {
        SimApplicationSetup setup = testing::editorSetup(text, selection, bundle);
        setup.copy = copy;
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    /// An application in front whose focused window, titled `title`, holds `children`.
    SimApplication& addWindowApp(std::vector<SimElementSetup> children, const QString& bundle = QStringLiteral("com.example.App"),
                                 const QString& title = {})
    {
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.title = title;
        window.focused = true;
        window.children = std::move(children);
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    std::vector<CaptureLimitation> notes() const { return recorder.recent(); }

    /// A reader of the desktop (or of what `through` makes of it) whose notes go to `recorder`.
    AccessibilitySelectionExtractor selectionExtractor(AXUtilities* through = nullptr)
    {
        return AccessibilitySelectionExtractor(through ? *through : utilities, desktop.workspace(), desktop.screens(),
                                               scheduler.clock(), sink);
    }

    CaptureLimitationRecorder recorder{scheduler.clock()};
    CaptureNoteSink sink{recorder};
    AXTreeEnhancer enhancer{desktop.accessibility(), desktop.workspace(), scheduler};
    AXUtilities utilities{desktop.accessibility(), enhancer};
};

} // namespace lq::capturetest
