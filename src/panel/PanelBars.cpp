/*
 * Builds the strips at the bottom of the answer card and the field and send-button styling they
 * share. BarFieldChrome wraps a whole bar row in the rounded field: the static look() turns
 * material and focus into border and ring opacities, and body() draws them over a glass or a
 * subtle-fill background. InputBar uses the same trimmed()/canSend() rule to style the send button
 * and to guard its submit closure, so a Return in the field and a click on the button go through
 * one check. TranscribeResultBar keeps a view-local "copied" flag that the host's scheduler clears
 * later. RecordingBar formats the elapsed time and chooses between the single-level and the band
 * waveform.
 */
#include "panel/PanelBars.h"

#include "base/Scheduler.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "design/KeycapBadge.h"
#include "design/PanelBackground.h"
#include "design/SpectralWaveform.h"
#include "panel/ContextToken.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ProgressView.h"
#include "ui/TextField.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

// Ring, border and clip all use this one shape, so their continuous corners line up at the same
// radius.
ShapeGeometry fieldShape()
{
    return ShapeGeometry::roundedRectangle(BarFieldChrome::cornerRadius, RoundedCornerStyle::continuous);
}

} // namespace

// MARK: Field chrome

BarFieldChrome::Look BarFieldChrome::look(bool legacyMaterial, bool isFocused)
{
    // Without legacy material borderOpacity stays empty and no border is drawn; with it the border
    // and the ring swap: look(true, false) gives {1, 0}, look(true, true) gives {0, 1}, and
    // look(false, true) gives {none, 1}.
    Look l;
    if (legacyMaterial) l.borderOpacity = isFocused ? 0.0 : 1.0;
    l.ringOpacity = isFocused ? 1.0 : 0.0;
    return l;
}

View BarFieldChrome::body(const View& content, ViewContext& ctx) const
{
    const bool legacy = isLegacyMaterialOn(ctx.environment());
    const Look shown = look(legacy, isFocused);
    const std::optional<Animation> animation = dsHoverAnimation(ctx.reduceMotion());
    // Used as the animation key, so ring and border fade only when focus flips, not on every
    // redraw.
    const std::uint64_t focusValue = isFocused ? 1 : 0;
    // The ring is always built and only its opacity changes, so it fades in and out. Hit testing
    // is off, so clicks reach the field under it.
    const View ring = Shape(fieldShape())
                          .strokeBorder(DSColor::accent.opacity(0.9), ctx.hairline())
                          .shadow(DSColor::accent.opacity(0.25), 4, 0, 0)
                          .opacity(shown.ringOpacity)
                          .allowsHitTesting(false)
                          .accessibilityIdentifier(QStringLiteral("focusRing"));
    // Pads the content 12 points on each side, fixes the height at 36 points and stretches the row
    // to the full width.
    const View field = content.padding(Edges::horizontal, 12)
                           .frame(std::nullopt, height)
                           .frame({.maxWidth = infinity});
    // Glass path: the panel background gives the shape, and only the ring is overlaid.
    if (!legacy) return field.background(PanelBackground{cornerRadius}).overlay(ring.animation(animation, focusValue));
    // In this branch look() always sets borderOpacity; value_or(0) only guards the optional.
    const View border = Shape(fieldShape())
                            .strokeBorder(DSColor::hairline, ctx.hairline())
                            .opacity(shown.borderOpacity.value_or(0))
                            .allowsHitTesting(false)
                            .accessibilityIdentifier(QStringLiteral("fieldBorder"));
    // The clip rounds the subtle fill. Border and ring share one ZStack, so a single animation
    // crossfades them.
    return field.background(DSColor::fillSubtle)
        .clipShape(fieldShape())
        .overlay(ZStack({border, ring}).animation(animation, focusValue));
}

// MARK: Send button

SendButtonBody::Colors SendButtonBody::colors(bool canSend, bool isHovered)
{
    // A bar that cannot send ignores hover. A sendable one shows accentHover under the pointer and
    // accent otherwise, with a white glyph.
    if (!canSend) return {DSColor::fillSubtle, DSColor::textTertiary};
    return {isHovered ? DSColor::accentHover.resolve() : DSColor::accent.resolve(), Color::white()};
}

View SendButtonBody::body(ViewContext& ctx) const
{
    const State<bool> isHovered = ctx.state("isHovered", false);
    const Colors c = colors(canSend, *isHovered);
    // The circle content shape limits hover and clicks to the 22-point disc; a press dims it to
    // 0.8.
    return ZStack({Circle().fill(c.fill), configuration.label.foregroundColor(c.glyph)})
        .frame(22, 22)
        .contentShape(ShapeGeometry::circle())
        .opacity(configuration.isPressed ? 0.8 : 1.0)
        .animation(dsHoverAnimation(ctx.reduceMotion()), *isHovered ? 1 : 0)
        .onHover([isHovered](bool inside) { isHovered.set(inside); });
}

// MARK: Input bar

QString InputBar::trimmed(const QString& input)
{
    // The platform's white-space set: tabs and the space separators, not line breaks.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // Two indices walk inward: "\t hi \n" skips the tab and the space to 'h', and the end stops at
    // the '\n', giving "hi \n". Input that is all blank meets in the middle and gives an empty
    // string.
    qsizetype begin = 0, end = input.size();
    while (begin < end && isBlank(input[begin])) ++begin;
    while (end > begin && isBlank(input[end - 1])) --end;
    return input.mid(begin, end - begin);
}

bool InputBar::canSend(const QString& input, bool isLoading)
{
    return !isLoading && !trimmed(input).isEmpty();
}

View InputBar::body(ViewContext& ctx) const
{
    const State<bool> isFocused = ctx.state("isFocused", false);
    // Read at render time for the button's look and its disabled state only.
    const bool sendable = canSend(input.get(), isLoading);
    // Captures copies and rereads the binding when called, so it sees the text at the moment of
    // Return or click. It checks canSend again because the field's onSubmit fires even while the
    // button is disabled. A missing onSubmit is skipped.
    auto submit = [input = input, isLoading = isLoading, onSubmit = onSubmit] {
        const QString text = input.get();
        if (canSend(text, isLoading) && onSubmit) onSubmit(trimmed(text));
    };
    // The placeholder is a UTF-8 C string (it holds an ellipsis), hence fromUtf8.
    const View field = TextField(QString::fromUtf8(placeholder), input)
                           .font(DSFont::footnote)
                           .focused(isFocused.binding())
                           .disabled(isLoading)
                           .onSubmit(submit)
                           .accessibilityIdentifier(QStringLiteral("followupField"));
    // While loading, a spinner takes the button's place and the field is disabled, so nothing can
    // submit.
    const View send =
        isLoading ? ProgressView().scaleEffect(0.5).frame(22, 22).accessibilityIdentifier(QStringLiteral("followupSpinner"))
                  : Button(Image::systemName(QStringLiteral("arrow.up")).font(Font::system(11, FontWeight::semibold)), submit)
                        .buttonStyle(SendButtonStyle{sendable})
                        .disabled(!sendable)
                        .help(QStringLiteral("Send follow-up"))
                        .accessibilityLabel(QStringLiteral("Send follow-up"))
                        .accessibilityIdentifier(QStringLiteral("sendFollowup"));
    // The chrome wraps the whole row, token and send button included. onAppear focuses the field
    // when the bar first shows, and each new focusTrigger value focuses it again.
    return HStack(8, VerticalAlignment::center(), {ContextToken{contextDisplay, contextURL}, field, send})
        // A disabled field takes no typing, nor one whose window lacks the keyboard: no ring then,
        // even while it keeps the focus.
        .modifier(BarFieldChrome{*isFocused && !isLoading && ctx.environment().get<WindowIsKey>()})
        .onAppear([isFocused] { isFocused.set(true); })
        .onChange(focusTrigger, [isFocused] { isFocused.set(true); })
        .accessibilityIdentifier(QStringLiteral("inputBar"));
}

// MARK: Transcript bar

View TranscribeResultBar::body(ViewContext& ctx) const
{
    const State<bool> copied = ctx.state("copied", false);
    // May be null when the host installed none; then "Copied" never goes back to "Copy".
    Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();
    // If onCopy is missing or returns false, the label keeps saying "Copy".
    auto copy = [copied, scheduler, onCopy = onCopy] {
        if (!onCopy || !onCopy()) return;
        copied.set(true);
        // Each click schedules its own reset; none is cancelled, so the first one wins.
        if (scheduler) scheduler->after(Duration(copiedSeconds), [copied] { copied.set(false); });
    };
    // The zero-width spacer pushes both buttons to the trailing edge; the 36-point height matches
    // the field bars.
    return HStack(8, VerticalAlignment::center(),
                  {
                      Spacer(0),
                      Button(*copied ? QStringLiteral("Copied") : QStringLiteral("Copy"), copy)
                          .buttonStyle(DSGhostButtonStyle{})
                          .help(QStringLiteral("Copy transcript"))
                          .accessibilityIdentifier(QStringLiteral("copyTranscript")),
                      Button(QStringLiteral("Paste"), [onPaste = onPaste] { if (onPaste) onPaste(); })
                          .buttonStyle(DSPrimaryButtonStyle{false})
                          .help(QStringLiteral("Paste into the previous app"))
                          .accessibilityIdentifier(QStringLiteral("pasteTranscript")),
                  })
        .frame(std::nullopt, 36)
        .accessibilityIdentifier(QStringLiteral("transcribeResultBar"));
}

// MARK: Recording bar

QString RecordingBar::elapsedText(int elapsedSeconds)
{
    // Minutes are not wrapped into hours: 605 gives "10:05" and 3725 gives "62:05".
    return QString::asprintf("%d:%02d", elapsedSeconds / 60, elapsedSeconds % 60);
}

QString RecordingBar::accessibilityText(int elapsedSeconds)
{
    return QStringLiteral("Recording, ") + elapsedText(elapsedSeconds) + QStringLiteral(" elapsed");
}

View RecordingBar::body(ViewContext&) const
{
    // With no band data it falls back to the single-level meter.
    const View waveform = audioBands.empty()
                              ? View(SpectralWaveform::level(audioLevel)).accessibilityIdentifier(QStringLiteral("waveformLevel"))
                              : View(SpectralWaveform{audioBands, 4, 18}).accessibilityIdentifier(QStringLiteral("waveformBands"));
    // BarFieldChrome{false} never shows a focus ring. Ignoring the children makes the row one
    // accessibility element that reads only the label, not each chip and text.
    return HStack(8, VerticalAlignment::center(),
                  {
                      ContextToken{contextDisplay, contextURL},
                      waveform,
                      Text(elapsedText(elapsedSeconds))
                          .font(DSFont::caption)
                          .monospacedDigit()
                          .foregroundColor(DSColor::textSecondary),
                      Spacer(0),
                      KeycapBadge{QStringLiteral("esc")},
                      Text(QStringLiteral("to stop")).font(DSFont::caption).foregroundColor(DSColor::textTertiary),
                  })
        .modifier(BarFieldChrome{false})
        .accessibilityElementIgnoringChildren()
        .accessibilityLabel(accessibilityText(elapsedSeconds))
        .accessibilityIdentifier(QStringLiteral("recordingBar"));
}

} // namespace lq
