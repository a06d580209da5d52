// The presses the service keeps for a while: found again by their time when the panel shows,
// and by their target when a page capture follows a press that found nothing selected.

#include "capture/TextCaptureServiceInternal.h"

namespace lq {

void TextCaptureService::recordPanelShown(Instant hotkeyTime)
{
    std::shared_ptr<CaptureRecord> record;
    {
        std::lock_guard lock(stageDurationLock_);
        for (auto it = presses_.rbegin(); it != presses_.rend(); ++it)
            if ((*it)->hotkeyTime == hotkeyTime) {
                record = (*it)->record;
                break;
            }
    }
    if (record) record->setDuration(stage::panelShownMs, wholeMilliseconds(now() - hotkeyTime));
}

TextCaptureService::PressTasks TextCaptureService::pressForPageCapture(std::optional<std::int32_t> pid)
{
    std::lock_guard lock(stageDurationLock_);
    const Instant time = now();
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
        Press& press = **it;
        if (press.pid == pid && press.nothingSelected && !press.continuedByPage && time - press.hotkeyTime < kTaskReuseWindow) {
            press.continuedByPage = true;
            return {press.record, press.screen, press.deep};
        }
    }
    return {std::make_shared<CaptureRecord>(), std::nullopt, std::nullopt};
}

} // namespace lq
