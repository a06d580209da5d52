#pragma once
// The presented values of everything that animates (internal to the view layer). Each animatable
// value is a short vector kept per identity: its model target and the animations still running
// towards it. Animations are additive: a change starts an animation of the difference between
// the old and the new target, which runs alongside earlier ones, so a new target blends into a
// running animation without a jump in position (and a spring keeps its velocity). A change that is
// not animated ends the running animations of the components it changes.

#include "base/Clock.h"
#include "ui/Animation.h"
#include "ui/IdentityTable.h"

#include <QString>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lq::ui {

/// One change of an animatable value, as tests read it: which value (`view` is the nearest
/// accessibility identifier, `property` the value's name), from the value shown at that moment to
/// the new target, with which curve (none: at once), when.
struct AnimationEvent {
    QString view;
    QString property;
    double from = 0;
    double to = 0;
    std::optional<Animation> animation;
    Instant at;
};

namespace internal {

class AnimationStore {
public:
    struct Context {
        std::optional<Animation> animation; // the effective animation of the change
        std::optional<Instant> now;          // absent: no clock, every change shows at once
        std::uint64_t generation = 0;
    };

    /// The values to show for `target` under `key`, starting animations for changed components.
    /// `insertFrom` (for a new record only) animates the first appearance from those values.
    std::span<const double> present(std::uint64_t key, std::span<const double> target,
                                    std::span<const std::string_view> names, const Context& context,
                                    const QString& view, std::span<const double> insertFrom = {});
    std::span<const double> present(std::uint64_t key, double target, std::string_view name, const Context& context,
                                    const QString& view, std::optional<double> insertFrom = std::nullopt);

    bool contains(std::uint64_t key) const { return records_.find(key) != nullptr; }
    /// Whether the record has finished moving (or does not exist).
    bool isSettled(std::uint64_t key) const;
    /// The target of a record (absent when there is none).
    std::optional<std::vector<double>> target(std::uint64_t key) const;
    /// Ends the running animations of a record at once.
    void settle(std::uint64_t key);

    /// Whether the last evaluation left any animation running.
    bool anyRunning() const { return running_; }
    void beginEvaluation() { running_ = false; }
    void endEvaluation(std::uint64_t generation) { records_.sweep(generation); }

    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    std::vector<AnimationEvent>& log() { return log_; }

private:
    struct Delta {
        std::vector<double> delta;
        Animation animation;
        double start = 0;
        double end = 0;
    };
    struct Record {
        std::vector<double> target;
        std::vector<Delta> deltas;
        std::vector<double> presented;
    };

    static void computePresented(Record& r, double now);

    IdentityTable<Record> records_;
    std::vector<AnimationEvent> log_;
    bool recording_ = false;
    bool running_ = false;
};

} // namespace internal
} // namespace lq::ui
