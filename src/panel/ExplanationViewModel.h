#pragma once
// The observable state of one answer card. Every assignment to a field notifies the observers,
// once per assignment and in the order of the assignments, even when the value is equal: the
// controller's operations and the request flows rely on the card re-rendering on each write, and
// tests read the order of a sequence of writes from it. Observers run after the value is stored,
// so they (and `rimState`) see the new value. Main thread only.

#include "base/Notifier.h"
#include "base/Observable.h"
#include "design/RimState.h"
#include "panel/ExplanationState.h"
#include "panel/PanelGrowthDirection.h"
#include "panel/ViewMode.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

/// The fields of the model, in declaration order.
enum class CardField : std::uint8_t {
    state,
    detailedText,
    isLoadingDetail,
    loadingMessage,
    mode,
    audioLevel,
    audioBands,
    scrollTrigger,
    followupInput,
    followupResponse,
    followupError,
    isLoadingFollowup,
    isPinned,
    contextDisplay,
    contextURL,
    recordingElapsed,
    recordingMaxDuration,
    isStreaming,
    isRecording,
    errorKind,
    focusInputTrigger,
    chunkTick,
    telemetry,
    maxCardHeight,
    growthDirection,
};

const char* fieldName(CardField field);

class ExplanationViewModel;

namespace detail {
class CardFieldBase {
protected:
    CardFieldBase(ExplanationViewModel& model, CardField field) : model_(model), field_(field) {}
    void didAssign();

private:
    ExplanationViewModel& model_;
    CardField field_;
};
} // namespace detail

/// One published field: read with `field()` or `field.get()`, write with `field = value`.
template<typename T>
class CardValue : detail::CardFieldBase {
public:
    CardValue(ExplanationViewModel& model, CardField field, T initial)
        : CardFieldBase(model, field), value_(std::move(initial))
    {
    }
    CardValue(const CardValue&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    CardValue& operator=(T value)
    {
        value_ = std::move(value);
        didAssign();
        return *this;
    }

private:
    T value_;
};

/// A trigger: read only for its changes; every write stores a fresh upper-case UUID.
class CardTrigger : detail::CardFieldBase {
public:
    CardTrigger(ExplanationViewModel& model, CardField field);
    CardTrigger(const CardTrigger&) = delete;

    const QString& get() const { return value_; }
    const QString& operator()() const { return value_; }
    void fire();

private:
    QString value_;
};

class ExplanationViewModel {
public:
    static constexpr double initialMaxCardHeight = 560;

    ExplanationViewModel();
    ExplanationViewModel(const ExplanationViewModel&) = delete;
    ExplanationViewModel& operator=(const ExplanationViewModel&) = delete;

    CardValue<ExplanationState> state{*this, CardField::state, ExplanationState::idle()};
    CardValue<std::optional<QString>> detailedText{*this, CardField::detailedText, std::nullopt};
    CardValue<bool> isLoadingDetail{*this, CardField::isLoadingDetail, false};
    CardValue<std::optional<QString>> loadingMessage{*this, CardField::loadingMessage, std::nullopt};
    CardValue<ViewMode> mode{*this, CardField::mode, ViewMode::explain};
    CardValue<float> audioLevel{*this, CardField::audioLevel, 0.0f};
    CardValue<std::vector<float>> audioBands{*this, CardField::audioBands, {}};
    CardTrigger scrollTrigger{*this, CardField::scrollTrigger};
    CardValue<QString> followupInput{*this, CardField::followupInput, QString()};
    CardValue<std::optional<QString>> followupResponse{*this, CardField::followupResponse, std::nullopt};
    CardValue<std::optional<QString>> followupError{*this, CardField::followupError, std::nullopt};
    CardValue<bool> isLoadingFollowup{*this, CardField::isLoadingFollowup, false};
    CardValue<bool> isPinned{*this, CardField::isPinned, false};
    CardValue<ContextDisplayType> contextDisplay{*this, CardField::contextDisplay, ContextDisplayType::none()};
    CardValue<std::optional<QString>> contextURL{*this, CardField::contextURL, std::nullopt};
    CardValue<int> recordingElapsed{*this, CardField::recordingElapsed, 0};
    CardValue<int> recordingMaxDuration{*this, CardField::recordingMaxDuration, 0};
    CardValue<bool> isStreaming{*this, CardField::isStreaming, false};
    CardValue<bool> isRecording{*this, CardField::isRecording, false};
    CardValue<ErrorKind> errorKind{*this, CardField::errorKind, ErrorKind::plain};
    CardTrigger focusInputTrigger{*this, CardField::focusInputTrigger};
    CardValue<int> chunkTick{*this, CardField::chunkTick, 0};
    CardValue<std::optional<QString>> telemetry{*this, CardField::telemetry, std::nullopt};
    CardValue<double> maxCardHeight{*this, CardField::maxCardHeight, initialMaxCardHeight};
    CardValue<PanelGrowthDirection> growthDirection{*this, CardField::growthDirection, PanelGrowthDirection::down};

    /// Calls `observer(field)` after every assignment, until the subscription ends.
    [[nodiscard]] Subscription observe(std::function<void(CardField)> observer);

    /// The light rim's state; the first matching rule wins.
    RimState rimState() const;
    /// What Copy puts on the pasteboard: the answer, then the detail and the follow-up answer when
    /// non-empty, each after a blank line. None outside the content state.
    std::optional<QString> copyableText() const;
    /// Back to the empty card. Keeps both triggers, `maxCardHeight` and `growthDirection`
    /// (placement sets the last two afresh whenever the panel is shown).
    void reset();

private:
    friend class detail::CardFieldBase;
    void notify(CardField field);

    Notifier<CardField> changed_;
};

} // namespace lq
