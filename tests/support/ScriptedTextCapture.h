#pragma once
// The one fake of text capture for tests: it answers what the test put in place, at once or when
// the test releases it, and records every call.

#include "base/Task.h"
#include "capture/TextCapture.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace lq::testing {

/// Text capture that answers what the test put in place, at once or when the test releases it.
class ScriptedTextCapture final : public TextCapture {
public:
    Task<SelectionCaptureOutcome> captureSelection(std::optional<std::int32_t> targetPID) override
    {
        selectionTargets.push_back(targetPID);
        if (holdSelection) {
            heldSelection.emplace();
            return heldSelection->task();
        }
        return Task<SelectionCaptureOutcome>::fromValue(selection);
    }
    Task<std::optional<PageContext>> capturePageContext(std::optional<std::int32_t> targetPID, int maxScrollIterations,
                                                        bool restoreScrollPosition, Duration scrollTimeBudget,
                                                        double overlapThreshold) override
    {
        pageCalls.push_back({targetPID, maxScrollIterations, restoreScrollPosition, scrollTimeBudget.count(), overlapThreshold});
        if (holdPage) {
            heldPage.emplace();
            return heldPage->task();
        }
        return Task<std::optional<PageContext>>::fromValue(page);
    }
    void recordPanelShown(Instant hotkeyTime) override { panelShown.push_back(hotkeyTime); }
    Task<void> pasteText(QString text) override
    {
        pasted << text;
        return Task<void>::finished();
    }

    struct PageCall {
        std::optional<std::int32_t> targetPID;
        int maxScrollIterations;
        bool restoreScrollPosition;
        double scrollTimeBudget;
        double overlapThreshold;
    };

    SelectionCaptureOutcome selection;
    std::optional<PageContext> page;
    bool holdSelection = false;
    bool holdPage = false;
    std::optional<TaskCompletion<SelectionCaptureOutcome>> heldSelection;
    std::optional<TaskCompletion<std::optional<PageContext>>> heldPage;

    std::vector<std::optional<std::int32_t>> selectionTargets;
    std::vector<PageCall> pageCalls;
    std::vector<Instant> panelShown;
    QStringList pasted;
};

} // namespace lq::testing
