#pragma once
// The microphone through Qt Multimedia's QAudioSource (PulseAudio, also under PipeWire's Pulse
// server). Each started stream captures on a thread of its own and cuts the input into buffers
// of 1024 frames of float samples. Linux offers no voice processing on the input: switching it
// on is refused, and callers go on with the raw input. A change of the default input is
// reported to open streams. Create and use on the main thread (Qt's event loop running).

#include "platform/AudioInput.h"

namespace lq {

class QtAudioInput final : public AudioInput {
public:
    std::unique_ptr<AudioInputStream> openDefaultInput(std::optional<AudioFormat> format) override;
};

} // namespace lq
