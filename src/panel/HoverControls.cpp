/*
 * Builds the three-button hover capsule and the button view it is made of. HoverControls keeps a
 * per-view "copied" flag. The copy action calls onCopy and, only when that returns true, sets the
 * flag and schedules a reset after copiedSeconds on the environment's scheduler. The flag becomes
 * the copy button's showsAlternate, which swaps its symbol for the check mark. Each
 * HoverControlButton keeps its own hover state, which brightens an untinted symbol and drives its
 * hover animation.
 */
#include "panel/HoverControls.h"

#include "base/Scheduler.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "ui/Button.h"
#include "ui/ButtonStyle.h"
#include "ui/Image.h"
#include "ui/Transition.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

HoverControls::PinLook HoverControls::pinLook(bool isPinned)
{
    // Pinned uses the filled symbol and the accent tint; unpinned has no tint, so the button's own
    // hover colours apply.
    if (isPinned) return {QStringLiteral("pin.fill"), QStringLiteral("Unpin"), DSColor::accent.resolve()};
    return {QStringLiteral("pin"), QStringLiteral("Pin position"), std::nullopt};
}

View HoverControls::body(ViewContext& ctx) const
{
    const State<bool> copied = ctx.state("copied", false);
    Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();
    const MotionSettings motion = ctx.motion();
    auto copy = [copied, scheduler, motion, onCopy = onCopy] {
        // An empty onCopy, or one that reports nothing was copied, leaves the check mark off and
        // schedules no reset.
        if (!onCopy || !onCopy()) return;
        // With Reduce Motion the flag changes without animation; otherwise the default animation
        // is used, for both the set and the reset.
        withAnimation(motion.reduceMotion() ? std::nullopt : std::optional(Animation::defaultAnimation()),
                      [&] { copied.set(true); });
        // Each click schedules its own reset and none is cancelled: the first click's reset wins.
        if (scheduler)
            scheduler->after(Duration(copiedSeconds), [copied, motion] {
                withAnimation(motion.reduceMotion() ? std::nullopt : std::optional(Animation::defaultAnimation()),
                              [&] { copied.set(false); });
            });
    };
    // Wraps an optional callback, so that clicking a button whose callback is empty does nothing.
    auto call = [](const std::function<void()>& f) { return [f] { if (f) f(); }; };
    const PinLook pin = pinLook(isPinned);
    const ShapeGeometry capsule = ShapeGeometry::capsule(RoundedCornerStyle::continuous);
    // The capsule fades in and out as a whole with isPanelHovered; the hairline stroke is drawn
    // over both background fills.
    return HStack(8, VerticalAlignment::center(),
                  {
                      View(HoverControlButton{QStringLiteral("doc.on.doc"), QStringLiteral("checkmark"), *copied,
                                              QStringLiteral("Copy answer"), std::nullopt, copy})
                          .accessibilityIdentifier(QStringLiteral("copyControl")),
                      View(HoverControlButton{pin.symbol, std::nullopt, false, pin.help, pin.tint, call(onTogglePin)})
                          .accessibilityIdentifier(QStringLiteral("pinControl")),
                      View(HoverControlButton{QStringLiteral("xmark"), std::nullopt, false, QStringLiteral("Dismiss (Esc)"),
                                              std::nullopt, call(onClose)})
                          .accessibilityIdentifier(QStringLiteral("dismissControl")),
                  })
        .padding(Edges::horizontal, 4)
        .background(DSColor::fillSubtle, capsule)
        // The capsule lies over the answer's first line: an opaque backing (the window backdrop,
        // a shade off the card in both appearances) keeps its symbols clear of the text.
        .background(DSColor::windowBackground, capsule)
        .overlay(Shape(capsule).strokeBorder(DSColor::hairline, ctx.hairline()))
        .opacity(isPanelHovered ? 1 : 0)
        .animation(dsHoverAnimation(ctx.reduceMotion()), isPanelHovered ? 1 : 0)
        .accessibilityIdentifier(QStringLiteral("hoverControls"));
}

View HoverControlButton::body(ViewContext& ctx) const
{
    // Hover state is per button, so only the button under the pointer brightens.
    const State<bool> isHovered = ctx.state("isHovered", false);
    // The image names its symbol, so that what shows can be read from the tree.
    const View image =
        alternateSymbol && showsAlternate
            ? View(Image::systemName(*alternateSymbol))
                  .accessibilityIdentifier(*alternateSymbol)
                  .id(QStringLiteral("alternate"))
                  .transition(Transition::asymmetric(Transition::symbolEffectDrawOn(), Transition::symbolEffectDrawOff()))
            : View(Image::systemName(symbol)).accessibilityIdentifier(symbol).id(QStringLiteral("symbol")).transition(Transition::opacity());
    // A tint overrides the hover colours: a pinned pin stays accent-coloured whether hovered or
    // not.
    const Color foreground = tint ? *tint : (*isHovered ? DSColor::textPrimary : DSColor::textSecondary);
    // The two images carry different ids, so flipping showsAlternate replaces one view with the
    // other and plays their transitions. The frame and the rectangular content shape make the
    // whole 24-point square respond to the pointer.
    const View label = ZStack({image})
                           .font(Font::system(12, FontWeight::medium))
                           .foregroundColor(foreground)
                           .frame(HoverControls::buttonSize, HoverControls::buttonSize)
                           .contentShape(ShapeGeometry::rectangle());
    // The action is copied into the button's closure; an empty action makes the click do nothing.
    return Button(label, [action = action] { if (action) action(); })
        .buttonStyle(PlainButtonStyle{})
        .animation(dsHoverAnimation(ctx.reduceMotion()), *isHovered ? 1 : 0)
        .onHover([isHovered](bool inside) { isHovered.set(inside); })
        .help(help)
        .accessibilityLabel(help);
}

} // namespace lq
