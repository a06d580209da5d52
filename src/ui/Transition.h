#pragma once
// Transitions (how a view enters and leaves) and change effects (a one-shot effect played when a
// value changes).
//
//     content.id("loading").transition(Transition::opacity())
//     card.transition(Transition::scale(0.97, UnitPoint::topLeading()).combined(Transition::opacity()))
//     column.changeEffect(ChangeEffect::shine(), shineCounter)
//     checkMark.changeEffect(ChangeEffect::burst("sparkle", DSColor::success), celebrated ? 1 : 0)
//
// A transition plays when its view is inserted or removed by an evaluation whose transaction (or
// an enclosing .animation declaration whose value changed) has an animation; otherwise the view
// appears and disappears at once. A removed view keeps being drawn where it was until its removal
// has run, and takes no pointer events meanwhile.
//
// Identity decides what counts as inserted: views in a stack are told apart by their position, so
// a conditional view keeps its place with an empty view (`show ? v.transition(t) : View()`), and
// views that replace each other in one place carry their own ids (`v.id("loading").transition(t)`),
// so that the outgoing and the incoming view cross there.

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Geometry.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq::ui {

struct Transition {
    /// One part of a transition: the look of the view when fully removed.
    struct Effect {
        /// drawOn shows the first part of a symbol's lines, drawOff the last part (a pen that
        /// draws them, or lifts them off in the order they were drawn).
        enum class Kind : std::uint8_t { opacity, scale, offset, drawOn, drawOff };
        Kind kind = Kind::opacity;
        double scale = 1;
        UnitPoint anchor = UnitPoint::center();
        QPointF offset{};
    };

    std::vector<Effect> insertion;
    std::vector<Effect> removal;

    static Transition identity() { return {}; }
    /// Fades in from and out to transparent.
    static Transition opacity() { return symmetric({Effect{}}); }
    /// Grows from and shrinks to `scale` about `anchor`.
    static Transition scale(double scale, UnitPoint anchor = UnitPoint::center())
    {
        return symmetric({Effect{Effect::Kind::scale, scale, anchor, {}}});
    }
    /// Moves in from and out to an offset (drawing only; the layout keeps its place).
    static Transition offset(double x, double y)
    {
        return symmetric({Effect{Effect::Kind::offset, 1, UnitPoint::center(), QPointF(x, y)}});
    }
    /// Draws the lines of the symbol images inside along their length as they enter (and takes
    /// them back the same way as they leave); under Reduce Motion a fade instead.
    static Transition symbolEffectDrawOn() { return symmetric({Effect{Effect::Kind::drawOn}}); }
    /// Lifts the lines of the symbol images inside off from where they begin as they leave (and
    /// lays them back the same way as they enter); under Reduce Motion a fade instead.
    static Transition symbolEffectDrawOff() { return symmetric({Effect{Effect::Kind::drawOff}}); }
    /// Different transitions for entering and leaving.
    static Transition asymmetric(const Transition& insertion, const Transition& removal)
    {
        return {insertion.insertion, removal.removal};
    }
    /// Both transitions at once.
    Transition combined(const Transition& other) const
    {
        Transition t = *this;
        t.insertion.insert(t.insertion.end(), other.insertion.begin(), other.insertion.end());
        t.removal.insert(t.removal.end(), other.removal.begin(), other.removal.end());
        return t;
    }

private:
    static Transition symmetric(std::vector<Effect> effects) { return {effects, effects}; }
};

/// A one-shot effect keyed on a trigger value.
struct ChangeEffect {
    enum class Kind : std::uint8_t { shine, shake, burst };
    Kind kind = Kind::shine;
    Animation animation = Animation::easeInOut(0.8);
    /// shine: the band's direction in degrees (0 = left to right, 90 = top to bottom).
    double angle = 45;
    /// shake: how far the view swings sideways, in points, and how many times it swings.
    double amplitude = 6;
    int swings = 3;
    /// burst: the symbol thrown out, its colour, how many copies fly, how far (points from the
    /// view's centre) and how large they are at most (points).
    QString symbol{};
    Color color = Color::primary();
    int count = 8;
    double distance = 28;
    double particleSize = 8;

    /// A bright band sweeping once across the drawn content (only over what the content draws).
    static ChangeEffect shine(Animation animation = Animation::easeInOut(0.8), double angle = 45)
    {
        return {Kind::shine, animation, angle};
    }
    /// A short sideways shake; the fast rate swings three times in 0.3 s.
    static ChangeEffect shake(Animation animation = Animation::linear(0.3), double amplitude = 6, int swings = 3)
    {
        return {Kind::shake, animation, 45, amplitude, swings};
    }
    /// Small copies of a catalogue symbol fly out from the view's centre in every direction,
    /// shrink and fade; the view itself is drawn as it is. Drawn over the surroundings.
    static ChangeEffect burst(QString symbol, Color color, Animation animation = Animation::easeOut(0.9), int count = 8,
                              double distance = 28, double particleSize = 8)
    {
        ChangeEffect e;
        e.kind = Kind::burst;
        e.animation = animation;
        e.symbol = std::move(symbol);
        e.color = color;
        e.count = count;
        e.distance = distance;
        e.particleSize = particleSize;
        return e;
    }
};

} // namespace lq::ui
