#pragma once
// What the files of the text-capture service share: the record of a press, and the tests and
// reads that more than one capture stage uses. Internal to the service.

#include "capture/TextCaptureService.h"

namespace lq {

/// One shortcut press, found again by its time (panel shown) or its target (page capture).
struct TextCaptureService::Press {
    Instant hotkeyTime;
    std::optional<std::int32_t> pid;
    std::shared_ptr<CaptureRecord> record;
    bool nothingSelected = false;
    bool continuedByPage = false;
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
};

/// What a page capture continues from the press before it.
struct TextCaptureService::PressTasks {
    std::shared_ptr<CaptureRecord> record;
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
};

namespace textcapture {

bool nonEmpty(const std::optional<QString>& text);

/// Two window reads name the same window only when both named one and the names agree: a read
/// that timed out could have been any window of the application, and one window's document or
/// screen must never be handed to a press in another.
bool isSameKnownWindow(const std::optional<QString>& first, const std::optional<QString>& second);

/// The browser's page text, its notes going to `sink`: the extractor records into a recorder of
/// its own, whose notes are handed on once it is done. With `heldFailures`, a failed script's
/// notes wait there: the caller hands them on only when no later source gives the page.
Task<std::optional<BrowserExtractionResult>> browserPageText(
    const TextCaptureService::Dependencies& deps, std::int32_t pid, CaptureNoteSink sink,
    std::shared_ptr<std::vector<CaptureLimitation>> heldFailures = nullptr);

} // namespace textcapture

} // namespace lq
