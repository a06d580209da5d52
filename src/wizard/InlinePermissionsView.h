#pragma once
// The welcome screen's "Permissions" section: one row per permission of the walkthrough with its
// state (and the Allow and Skip of the optional offers), then the "Browser answers" row, and the
// JavaScript instructions while the browser still needs that setting. The view only presents and
// forwards: the walkthrough model decides every permission, the browser model detects, asks and
// tests.
//
// The rows read the microphone's authorization from the walkthrough's snapshot, the same reading
// the model decides on, so a row and the model never disagree about it.
//
// Main thread only.

#include "context/browser/BrowserInfo.h"
#include "context/browser/DeepCaptureRowModel.h"
#include "onboarding/PermissionWalkthroughModel.h"
#include "ui/ScrollView.h"
#include "ui/View.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class ApplicationPreferences;

/// What the section is made with; everything outlives the view.
struct InlinePermissionsServices {
    /// A new browser model for each section.
    std::function<std::shared_ptr<DeepCaptureRowModel>()> makeDeepCapture;
    const ApplicationPreferences* applicationPreferences = nullptr;
    /// Opens the Automation pane of the system's settings.
    std::function<void()> openAutomationSettings;
};

/// The scroll view the section lies in (set by the welcome screen): the JavaScript hint, the
/// instructions the user needs next, is scrolled into view when it appears.
struct PermissionsScrollKey {
    using Value = std::optional<ui::ScrollViewProxy>;
    static Value defaultValue() { return std::nullopt; }
};

struct InlinePermissionsView {
    using Step = PermissionWalkthroughModel::Step;
    using Phase = PermissionWalkthroughModel::Phase;
    using Snapshot = PermissionWalkthroughModel::Snapshot;
    using BrowserState = DeepCaptureRowModel::State;

    enum class RowState { granted, pending, waiting, offered, declined, restricted };

    std::shared_ptr<PermissionWalkthroughModel> walkthrough;
    InlinePermissionsServices* services = nullptr;
    double dotSize = 8;

    static QString title(Step step);
    static QString defaultSubtitle(Step step);
    static RowState rowState(Step step, const Phase& phase, const Snapshot& snapshot);
    static QString rowSubtitle(Step step, RowState state, const Snapshot& snapshot);
    static QString browserStatusText(const BrowserState& state);
    /// The title of the browser row's action in this state; empty when it has none.
    static QString browserActionTitle(const BrowserState& state);
    static QString javaScriptInstructions(const BrowserInfo& browser, const ApplicationPreferences* preferences);
    /// Whether the JavaScript hint row shows.
    static bool showsJavaScriptHint(const Phase& phase, const BrowserState& state);

    /// "Connect": only while the state is still idle and no test runs.
    static void connectBrowser(DeepCaptureRowModel& model);
    /// "Test again": ignored while a test runs.
    static void retestBrowser(DeepCaptureRowModel& model);

    ui::View body(ui::ViewContext& ctx) const;
};

/// Whether Safari shows its Develop menu: its "IncludeDevelopMenu" preference is a Boolean true.
bool isSafariDevelopMenuEnabled(const ApplicationPreferences* preferences);

} // namespace lq
