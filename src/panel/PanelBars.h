#pragma once
// The strip at the bottom of the answer card; the card shows at most one of these at a time:
// - InputBar: the follow-up field of the explain and ask panels (context chip, one-line field,
//   round send button that turns into a small spinner while a follow-up is under way);
// - TranscribeResultBar: "Copy" and "Paste" under a finished transcript;
// - RecordingBar: context chip, live waveform, elapsed time and "esc to stop" while recording.
// The bars own no model: plain values, one binding and callbacks from the card; their only state
// is view-local (focus, the "copied" flag, hover).
//
// Delayed steps (the 1.5 s reset of "Copied") run on the scheduler of DSSchedulerKey, which the
// host installs.

#include "panel/ExplanationState.h"
#include "ui/Binding.h"
#include "ui/ButtonStyle.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lq {

/// The rounded 36-point field look shared by the input and recording bars: glass with an accent
/// focus ring, or (legacy material) a subtle fill with a hairline border that gives way to the ring.
struct BarFieldChrome {
    bool isFocused = false;

    static constexpr double height = 36;
    static constexpr double cornerRadius = 12;

    /// What shows for a look and focus: the border's opacity (none: no border at all) and the ring's.
    struct Look {
        std::optional<double> borderOpacity;
        double ringOpacity = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(bool legacyMaterial, bool isFocused);

    ui::View body(const ui::View& content, ui::ViewContext& ctx) const;
};

/// The round send button's look: filled circle, label on top, dimmed while pressed.
struct SendButtonBody {
    ui::ButtonStyleConfiguration configuration;
    bool canSend = false;

    struct Colors {
        ui::Color fill;
        ui::Color glyph;
    };
    static Colors colors(bool canSend, bool isHovered);

    ui::View body(ui::ViewContext& ctx) const;
};

struct SendButtonStyle {
    bool canSend = false;
    ui::View makeBody(const ui::ButtonStyleConfiguration& configuration) const
    {
        return SendButtonBody{configuration, canSend};
    }
};

struct InputBar {
    ui::Binding<QString> input;
    bool isLoading = false;
    ContextDisplayType contextDisplay;
    std::optional<QString> contextURL;
    /// Every new value asks for keyboard focus.
    QString focusTrigger;
    /// Receives the trimmed question, once per Return or click, only when it can be sent.
    std::function<void(const QString&)> onSubmit;

    static constexpr const char* placeholder = "Ask a follow-up…";

    /// `input` without the spaces and tabs at either end; line breaks are kept.
    static QString trimmed(const QString& input);
    /// Something is left after trimming and no follow-up is under way.
    static bool canSend(const QString& input, bool isLoading);

    ui::View body(ui::ViewContext& ctx) const;
};

struct TranscribeResultBar {
    std::function<void()> onPaste;
    /// Copies the transcript; reports whether text was handed to the pasteboard. "Copied" shows
    /// only then.
    std::function<bool()> onCopy;

    static constexpr double copiedSeconds = 1.5;

    ui::View body(ui::ViewContext& ctx) const;
};

struct RecordingBar {
    float audioLevel = 0;
    std::vector<float> audioBands;
    int elapsedSeconds = 0;
    ContextDisplayType contextDisplay;
    std::optional<QString> contextURL;

    /// Whole minutes (not padded) and two-digit seconds: 75 → "1:15".
    static QString elapsedText(int elapsedSeconds);
    /// "Recording, 1:15 elapsed".
    static QString accessibilityText(int elapsedSeconds);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
