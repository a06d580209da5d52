#pragma once
// What the request flows use of text capture. The text-capture service implements it; flow tests
// script a fake.

#include "base/Clock.h"
#include "base/Task.h"
#include "capture/SelectionCaptureOutcome.h"
#include "context/PageContext.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

class TextCapture {
public:
    virtual ~TextCapture() = default;

    /// Reads the selection in `targetPID` (none: the application in front). Never fails.
    virtual Task<SelectionCaptureOutcome> captureSelection(std::optional<std::int32_t> targetPID) = 0;

    /// The page or document in front of `targetPID`, or none. Never fails.
    virtual Task<std::optional<PageContext>> capturePageContext(std::optional<std::int32_t> targetPID,
                                                                int maxScrollIterations, bool restoreScrollPosition,
                                                                Duration scrollTimeBudget,
                                                                double overlapThreshold) = 0;

    /// Records "panelShownMs": the time from the press at `hotkeyTime` to now.
    virtual void recordPanelShown(Instant hotkeyTime) = 0;

    /// Pastes `text` into the application in front, restoring the user's pasteboard afterwards.
    virtual Task<void> pasteText(QString text) = 0;
};

} // namespace lq
