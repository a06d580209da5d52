#include "panel/ExplanationViewModel.h"

#include "base/Main.h"
#include "base/Uuid.h"

#include <algorithm>
#include <cassert>

namespace lq {

const char* fieldName(CardField field)
{
    static constexpr const char* names[] = {
        "state", "detailedText", "isLoadingDetail", "loadingMessage", "mode", "audioLevel", "audioBands",
        "scrollTrigger", "followupInput", "followupResponse", "followupError", "isLoadingFollowup", "isPinned",
        "contextDisplay", "contextURL", "recordingElapsed", "recordingMaxDuration", "isStreaming", "isRecording",
        "errorKind", "focusInputTrigger", "chunkTick", "telemetry", "maxCardHeight", "growthDirection",
    };
    return names[static_cast<std::size_t>(field)];
}

void detail::CardFieldBase::didAssign()
{
    model_.notify(field_);
}

CardTrigger::CardTrigger(ExplanationViewModel& model, CardField field)
    : CardFieldBase(model, field), value_(makeUuidString())
{
}

void CardTrigger::fire()
{
    value_ = makeUuidString();
    didAssign();
}

ExplanationViewModel::ExplanationViewModel() = default;

Subscription ExplanationViewModel::observe(std::function<void(CardField)> observer)
{
    auto id = observers_->nextId++;
    observers_->observers.emplace_back(id, [this, observer = std::move(observer)] { observer(notifying_); });
    return Subscription(observers_, id);
}

void ExplanationViewModel::notify(CardField field)
{
    assert(Main::isCurrent());
    // Observers may subscribe or unsubscribe while being called, and may assign fields themselves:
    // walk a snapshot of ids and restore the field for the observers after a nested notification.
    std::vector<std::uint64_t> ids;
    ids.reserve(observers_->observers.size());
    for (auto& e : observers_->observers) ids.push_back(e.first);
    for (auto id : ids) {
        auto it = std::find_if(observers_->observers.begin(), observers_->observers.end(),
                               [id](const auto& e) { return e.first == id; });
        if (it == observers_->observers.end()) continue;
        auto call = it->second;
        notifying_ = field;
        call();
    }
}

RimState ExplanationViewModel::rimState() const
{
    const ExplanationState& s = state();
    if (s.isError()) return RimState::error;
    if (isRecording() && s.isLoading()) return RimState::recording;
    if (s.isLoading()) return RimState::thinking;
    if ((isLoadingFollowup() || isLoadingDetail()) && !isStreaming()) return RimState::thinking;
    if (isStreaming()) return RimState::streaming;
    if (s.isContent()) return RimState::done;
    return RimState::idle;
}

std::optional<QString> ExplanationViewModel::copyableText() const
{
    if (!state().isContent()) return std::nullopt;
    QString text = state().text;
    for (const auto* extra : {&detailedText(), &followupResponse()})
        if (*extra && !(*extra)->isEmpty()) text += QStringLiteral("\n\n") + **extra;
    return text;
}

void ExplanationViewModel::reset()
{
    state = ExplanationState::idle();
    detailedText = std::nullopt;
    isLoadingDetail = false;
    loadingMessage = std::nullopt;
    mode = ViewMode::explain;
    audioLevel = 0.0f;
    audioBands = {};
    followupInput = QString();
    followupResponse = std::nullopt;
    followupError = std::nullopt;
    isLoadingFollowup = false;
    isPinned = false;
    contextDisplay = ContextDisplayType::none();
    contextURL = std::nullopt;
    recordingElapsed = 0;
    recordingMaxDuration = 0;
    isStreaming = false;
    isRecording = false;
    errorKind = ErrorKind::plain;
    chunkTick = 0;
    telemetry = std::nullopt;
}

} // namespace lq
