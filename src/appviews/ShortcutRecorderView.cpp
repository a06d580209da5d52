/*
 * Builds the recorder from three pieces of view state: whether it is recording, whether the
 * pointer is over the field, and the last refusal message. Clicking the field clears any refusal
 * and starts recording. While recording, KeyCapture hands key presses to onKey, which translates
 * each one, classifies it with recorderKeyOutcome, and then keeps waiting, stops, refuses with a
 * message, or writes the binding. While idle, a reset button writes the default shortcut. A
 * non-empty refusal is shown under the row.
 */
#include "appviews/ShortcutRecorderView.h"

#include "app/ShortcutConfiguration.h"
#include "app/KeyboardEventTap.h"
#include "app/ShortcutRecording.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/KeyCapture.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

constexpr double kCornerRadius = 7;

} // namespace

View ShortcutRecorderView::body(ViewContext& ctx) const
{
    const State<bool> isRecording = ctx.state("isRecording", false);
    const State<bool> isHovering = ctx.state("isHovering", false);
    const State<QString> refusal = ctx.state("refusal", QString());
    const bool recording = *isRecording;

    const auto field = RoundedRectangle(kCornerRadius);
    // The animation value packs both flags into one number, so a change in either one animates.
    // For example, recording while hovered gives 2|1 = 3, and idle without hover gives 0.
    View label = Text(recording ? QStringLiteral("Press shortcut…") : ShortcutConfiguration::displayString(shortcut.get()))
                     .font(DSFont::codeBlock)
                     .foregroundColor(recording ? DSColor::textSecondary : DSColor::textPrimary)
                     .frame({.minWidth = 90})
                     .accessibilityIdentifier(QStringLiteral("recorderLabel"))
                     .padding(Edges::horizontal, 12)
                     .padding(Edges::vertical, 4)
                     .background(field.fill(*isHovering && !recording ? DSColor::surfaceHover : DSColor::fillSubtle))
                     .overlay(recording ? View(EmptyView()) : field.strokeBorder(DSColor::hairline, ctx.hairline()))
                     .overlay(recording ? field.stroke(DSColor::accent.opacity(0.9), 1).shadow(DSColor::accent.opacity(0.25), 4)
                                        : View(EmptyView()))
                     .animation(dsHoverAnimation(ctx.reduceMotion()), (recording ? 2 : 0) | (*isHovering ? 1 : 0));

    // Captures the State handles, the binding and the translator by value, so the handler still
    // works after body returns. The editing modifier is converted to Carbon form once, here.
    auto onKey = [isRecording, refusal, binding = shortcut, translate = translateKey,
                  editing = carbonModifiers(editingModifier)](const ui::KeyEvent& key) {
        // With no translator, every key reads as a lone modifier and recording goes on.
        const std::optional<lq::KeyEvent> press = translate ? translate(key) : std::nullopt;
        if (!press) return; // a modifier alone: still waiting
        const RecorderKeyOutcome outcome = recorderKeyOutcome(press->keyCode, press->flags);
        // Ignore keeps recording. Every other outcome ends it, and an outcome that is not a
        // Shortcut leaves the binding as it was.
        if (std::holds_alternative<RecorderKey::Ignore>(outcome)) return;
        isRecording.set(false);
        const auto* captured = std::get_if<Shortcut>(&outcome);
        if (!captured) return;
        // A refused shortcut never reaches the binding; only its message is stored, and it is
        // shown under the field.
        if (const auto refused = recordingRefusal(*captured, editing))
            refusal.set(recordingRefusalMessage(*captured, *refused));
        else
            binding.set(*captured);
    };
    // Clearing the refusal first removes the old message as soon as a new recording begins.
    auto startRecording = [isRecording, refusal] {
        refusal.set(QString());
        isRecording.set(true);
    };
    // KeyCapture takes keys only while `recording` is true.
    View fieldButton = KeyCapture(Button(label, std::move(startRecording))
                                      .buttonStyle(PlainButtonStyle{})
                                      .onHover([isHovering](bool inside) { isHovering.set(inside); }),
                                  recording, std::move(onKey))
                           .accessibilityIdentifier(QStringLiteral("recorderField"));

    std::vector<View> row{fieldButton};
    // The reset button is left out while recording.
    if (!recording) {
        row.push_back(Button(Image::systemName(QStringLiteral("arrow.counterclockwise"))
                                 .font(Font::system(12))
                                 .foregroundColor(DSColor::textTertiary),
                             [binding = shortcut, value = defaultShortcut, refusal] {
                                 // Resetting also clears a refusal, since the field now shows a
                                 // valid shortcut.
                                 refusal.set(QString());
                                 binding.set(value);
                             })
                          .buttonStyle(PlainButtonStyle{})
                          .help(QStringLiteral("Reset to default"))
                          .accessibilityLabel(QStringLiteral("Reset to default"))
                          .accessibilityIdentifier(QStringLiteral("resetShortcut")));
    }
    View controls = HStack(8, VerticalAlignment::center(), std::move(row));
    // The refusal row is added only when idle with a non-empty message.
    if (recording || refusal->isEmpty()) return controls;
    // Under the field, as the settings page writes its own notes, so the row keeps its width.
    return VStack(4, HorizontalAlignment::trailing(),
                  {controls, Text(*refusal)
                                 .font(DSFont::footnote)
                                 .foregroundColor(DSColor::warning)
                                 .accessibilityLabel(*refusal)
                                 .accessibilityIdentifier(QStringLiteral("recorderRefusal"))});
}

} // namespace lq
