#pragma once
// Environment values: what a view inherits from its ancestors (colour scheme, display scale,
// text defaults, ...). Modifiers replace a value for their subtree. Besides the built-in fields,
// any module can declare its own key:
//
//     struct MyKey { using Value = int; static Value defaultValue() { return 0; } };
//     view.environment<MyKey>(3);           ctx.environment().get<MyKey>();

#include "ui/Alignment.h"
#include "ui/Color.h"
#include "ui/Font.h"

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lq::ui {

class TextRenderer;

template<typename K>
concept EnvironmentKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};

/// Where a text that does not fit is cut (only at its tail).
enum class TruncationMode : std::uint8_t { tail };

/// The system's motion settings, read afresh at every call (never a cached copy): Reduce Motion
/// (the accessibility display setting) and Low Power Mode. Copy it into callbacks that decide
/// later whether to animate.
struct MotionSettings {
    std::function<bool()> reduceMotionReader;
    std::function<bool()> lowPowerModeReader;

    bool reduceMotion() const { return reduceMotionReader && reduceMotionReader(); }
    bool lowPowerMode() const { return lowPowerModeReader && lowPowerModeReader(); }
    /// Neither setting is on.
    bool motionAllowed() const { return !reduceMotion() && !lowPowerMode(); }
};

class Environment {
public:
    ColorScheme colorScheme = ColorScheme::light;
    /// Device pixels per point of the screen the view is drawn on.
    double displayScale = 1.0;
    /// Text defaults.
    Font font = Font::system(13);
    std::optional<Color> foregroundColor; // absent: Color::primary()
    double tracking = 0;
    double lineSpacing = 0;
    std::optional<int> lineLimit;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    /// Set by truncationMode(): the texts inside are meant to be cut when they do not fit. Texts
    /// are cut at the tail either way; a cut where nothing asked for one is a fault that
    /// ViewHost::cutTexts() reports.
    std::optional<TruncationMode> truncationMode;
    /// Draws laid-out text; absent means the plain drawing. The seam for per-glyph effects.
    std::shared_ptr<const TextRenderer> textRenderer;
    /// Reads the system's Reduce Motion setting afresh at each call; absent reads as off.
    std::function<bool()> reduceMotionReader;
    /// Reads the system's Low Power Mode setting afresh at each call; absent reads as off.
    std::function<bool()> lowPowerModeReader;
    /// Controls (buttons, text fields) act on input; disabled() turns it off for a subtree.
    bool isEnabled = true;
    /// Texts may be selected with the pointer (textSelection()).
    bool textSelectionEnabled = false;
    /// No part of the window showing the views is visible (set by the window).
    bool windowOccluded = false;

    double hairline() const { return hairlineWidth(displayScale); }
    Color foreground() const { return foregroundColor.value_or(Color::primary()); }
    bool reduceMotion() const { return reduceMotionReader && reduceMotionReader(); }
    bool lowPowerMode() const { return lowPowerModeReader && lowPowerModeReader(); }
    MotionSettings motion() const { return {reduceMotionReader, lowPowerModeReader}; }

    template<EnvironmentKey K>
    typename K::Value get() const
    {
        for (const Custom& c : custom_)
            if (c.tag == &keyTag<K>) return *static_cast<const typename K::Value*>(c.value.get());
        return K::defaultValue();
    }

    template<EnvironmentKey K>
    void set(typename K::Value value)
    {
        using V = typename K::Value;
        auto stored = std::make_shared<const V>(std::move(value));
        bool (*equal)(const void*, const void*) = nullptr;
        if constexpr (std::equality_comparable<V>)
            equal = [](const void* a, const void* b) { return *static_cast<const V*>(a) == *static_cast<const V*>(b); };
        for (auto& c : custom_)
            if (c.tag == &keyTag<K>) {
                c.value = std::move(stored);
                c.equal = equal;
                return;
            }
        custom_.push_back({&keyTag<K>, std::move(stored), equal});
    }

    /// Whether views evaluated here and in `other` come out the same: every value equal (the
    /// setting readers, which read afresh at each call, aside; a custom value without equality
    /// only when it is the same one).
    bool sameValues(const Environment& other) const;

private:
    template<typename K>
    static inline const char keyTag = 0;

    struct Custom {
        const void* tag = nullptr;
        std::shared_ptr<const void> value;
        bool (*equal)(const void*, const void*) = nullptr;
    };
    std::vector<Custom> custom_;
};

inline bool Environment::sameValues(const Environment& other) const
{
    if (colorScheme != other.colorScheme || displayScale != other.displayScale || !(font == other.font)
        || foregroundColor != other.foregroundColor || tracking != other.tracking || lineSpacing != other.lineSpacing
        || lineLimit != other.lineLimit || multilineTextAlignment != other.multilineTextAlignment
        || truncationMode != other.truncationMode || textRenderer != other.textRenderer || isEnabled != other.isEnabled
        || textSelectionEnabled != other.textSelectionEnabled || windowOccluded != other.windowOccluded
        || custom_.size() != other.custom_.size())
        return false;
    for (const Custom& c : custom_) {
        const auto it = std::find_if(other.custom_.begin(), other.custom_.end(), [&](const Custom& o) { return o.tag == c.tag; });
        if (it == other.custom_.end()) return false;
        if (c.value == it->value) continue;
        if (!c.equal || !c.equal(c.value.get(), it->value.get())) return false;
    }
    return true;
}

/// False where the window cannot show what lies outside its opaque content (an X11 window without
/// a compositor, shaped to its card): drop shadows would be painted only to be cut away.
struct ShadowsShown {
    using Value = bool;
    static Value defaultValue() { return true; }
};

/// Whether the window has the keyboard. A focused field shows its caret and focus ring only then:
/// where the window system activates windows only on a press (X11), a field may hold the focus
/// while typing still goes to another application.
struct WindowIsKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};

/// True where what lies behind a translucent window shows through unblurred (an X11 compositor
/// blends windows but blurs nothing): glass must then be nearly opaque, or text beneath competes
/// with the card's own.
struct UnblurredBackdrop {
    using Value = bool;
    static Value defaultValue() { return false; }
};

} // namespace lq::ui
