/*
 * Implements the card model's notification plumbing and two derived reads. Each field wrapper's
 * assignment calls didAssign, which passes its field tag through the model's notify to the
 * observers added with observe. A trigger stores a fresh UUID on every fire, so each fire reads as
 * a change. rimState and copyableText compute their results from the current fields. reset writes
 * each resettable field back to its initial value, and each of those writes notifies in turn.
 */
#include "panel/ExplanationViewModel.h"

#include "base/Main.h"
#include "base/Uuid.h"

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
    // The enum's underlying value indexes this table, which lists the names in the enum's
    // declaration order, so a new field needs its name added at the same position.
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
    // A new UUID never equals the previous one, so anything that compares the trigger's value sees
    // a change on every fire.
    value_ = makeUuidString();
    didAssign();
}

ExplanationViewModel::ExplanationViewModel() = default;

Subscription ExplanationViewModel::observe(std::function<void(CardField)> observer)
{
    return changed_.observe(std::move(observer));
}

void ExplanationViewModel::notify(CardField field)
{
    assert(Main::isCurrent());
    // Observers may assign fields themselves: the nested notification tells its own field.
    changed_.notify(field);
}

RimState ExplanationViewModel::rimState() const
{
    const ExplanationState& s = state();
    if (s.isError()) return RimState::error;
    // Recording is tested before plain loading: a loading card with a recording running shows the
    // recording rim, not thinking.
    if (isRecording() && s.isLoading()) return RimState::recording;
    if (s.isLoading()) return RimState::thinking;
    // A detail or follow-up request that has not streamed its first chunk reads as thinking; once
    // isStreaming is set, the next rule gives streaming.
    if ((isLoadingFollowup() || isLoadingDetail()) && !isStreaming()) return RimState::thinking;
    if (isStreaming()) return RimState::streaming;
    if (s.isContent()) return RimState::done;
    return RimState::idle;
}

std::optional<QString> ExplanationViewModel::copyableText() const
{
    if (!state().isContent()) return std::nullopt;
    QString text = state().text;
    // Example: answer "A", detail "B", follow-up empty gives "A\n\nB"; an absent or empty extra
    // adds nothing.
    for (const auto* extra : {&detailedText(), &followupResponse()})
        if (*extra && !(*extra)->isEmpty()) text += QStringLiteral("\n\n") + **extra;
    return text;
}

void ExplanationViewModel::reset()
{
    // Each of these twenty-one assignments notifies on its own, so observers see one notification
    // per field, in this order.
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
