/*
 * Builds the switch as a capsule track with a white knob at its leading or trailing edge, sets it
 * in a row after the label, and wraps the row in a plain button that flips the binding.
 */
#include "ui/Toggle.h"

#include "ui/AccessibilityValue.h"
#include "ui/Button.h"
#include "ui/Tint.h"
#include "ui/Views.h"

namespace lq::ui {

namespace {
constexpr double kTrackWidth = 32;
constexpr double kTrackHeight = 18;
constexpr double kKnobInset = 2;
constexpr Color kOffTrack = Color::dynamic({0, 0, 0, 0.12f}, {1, 1, 1, 0.18f});
} // namespace

View Toggle::body(ViewContext& ctx) const
{
    const bool on = isOn.get();
    // The knob is the track height less both insets: 18 - 2 × 2 = 14 points.
    const double knob = kTrackHeight - 2 * kKnobInset;
    const View track = Capsule()
                           .fill(on ? tintColor(ctx.environment()) : kOffTrack)
                           .frame(kTrackWidth, kTrackHeight)
                           .overlay(Circle()
                                        .fill(Color::white())
                                        .frame(knob, knob)
                                        .shadow(Color::black().opacity(0.25), 1, 0, 0.5)
                                        .padding(kKnobInset),
                                    on ? Alignment::trailing() : Alignment::leading());
    const View row = HStack(8, VerticalAlignment::center(), {Text(label), Spacer(), track})
                         .frame({.maxWidth = infinity})
                         .contentShape(ShapeGeometry::rectangle());
    // The action reads the binding when clicked, so it flips the current value rather than the one
    // captured at build time.
    return accessibilityValue(Button(row, [binding = isOn] { binding.set(!binding.get()); }).buttonStyle(PlainButtonStyle{}),
                              QStringLiteral("switch"), on ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace lq::ui
