#pragma once
// The long-lived services every request flow works with, created once at start-up. A plain value
// of references: every copy reaches the same four objects, which outlive the coordinators.

namespace lq {

class AnswerPanelManager;
class AudioCaptureService;
class LumenAPIClient;
class TextCapture;

struct LumenServices {
    LumenAPIClient& apiClient;
    TextCapture& textCaptureService;
    AudioCaptureService& audioCaptureService;
    /// The one answer-panel manager of the process.
    AnswerPanelManager& overlayManager;
};

} // namespace lq
