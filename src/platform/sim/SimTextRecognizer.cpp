/*
 * Simulated text recognition: after spending the window's recognition latency in virtual time, it
 * turns the lines carried by the captured image into observations, counting runs and peak
 * concurrency under the desktop's mutex.
 */
#include "platform/sim/SimTextRecognizer.h"

#include "platform/sim/SimDesktop.h"

namespace lq {

SimTextRecognizer::SimTextRecognizer(SimDesktop& desktop) : desktop_(desktop) {}

std::optional<std::vector<TextObservation>> SimTextRecognizer::recognizeText(const CapturedImage& image,
                                                                             TextRecognitionLevel, bool,
                                                                             const CancellationToken& cancel)
{
    if (cancel.isCancelled()) return std::nullopt;
    Duration latency{0};
    bool fails = false;
    {
        std::lock_guard lock(desktop_.mutex());
        // An image whose window the desktop no longer knows costs no latency and never fails.
        if (const SimWindowRecord* record = desktop_.windowLocked(image.windowID)) {
            latency += record->setup.recognitionLatency;
            fails = record->setup.recognitionFails;
        }
        ++recognitions_;
        // Example: a second recognition starting while one waits raises running to 2, so the peak
        // becomes 2.
        mostAtOnce_ = std::max(mostAtOnce_, ++running_);
    }
    // The lock is released while virtual time passes, so other recognitions can start and overlap
    // meanwhile.
    desktop_.spend(latency);
    {
        std::lock_guard lock(desktop_.mutex());
        --running_;
    }
    // Cancellation is checked again after the wait, and an image without shown lines gives
    // nothing.
    if (cancel.isCancelled() || fails || !image.shownLines) return std::nullopt;
    std::vector<TextObservation> observations;
    for (const QString& line : *image.shownLines) {
        // A blank or whitespace-only line gives an observation with no candidate, keeping one
        // observation per line.
        if (line.trimmed().isEmpty()) observations.push_back({std::nullopt});
        else observations.push_back({line});
    }
    return observations;
}

int SimTextRecognizer::recognitionsRun() const
{
    std::lock_guard lock(desktop_.mutex());
    return recognitions_;
}

int SimTextRecognizer::mostAtOnce() const
{
    std::lock_guard lock(desktop_.mutex());
    return mostAtOnce_;
}

} // namespace lq
