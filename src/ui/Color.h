#pragma once
// Colours in sRGB with one value for the light and one for the dark appearance. A colour is
// resolved against the colour scheme it is drawn in, so a view drawn in a dark window shows the
// dark value without being rebuilt. opacity() multiplies both alphas.

#include <QColor>

#include <cstdint>

namespace lq::ui {

enum class ColorScheme : std::uint8_t { light, dark };

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color {
public:
    constexpr Color() = default;

    static constexpr Color sRGB(double r, double g, double b, double opacity = 1.0)
    {
        RGBA v{float(r), float(g), float(b), float(opacity)};
        return Color(v, v);
    }
    /// A colour with its own value per appearance.
    static constexpr Color dynamic(RGBA light, RGBA dark) { return Color(light, dark); }
    static constexpr Color gray(double white, double opacity = 1.0) { return sRGB(white, white, white, opacity); }

    constexpr Color opacity(double o) const
    {
        Color c = *this;
        c.light_.a = float(c.light_.a * o);
        c.dark_.a = float(c.dark_.a * o);
        return c;
    }

    constexpr RGBA resolve(ColorScheme s) const { return s == ColorScheme::dark ? dark_ : light_; }
    QColor toQColor(ColorScheme s) const
    {
        RGBA v = resolve(s);
        return QColor::fromRgbF(v.r, v.g, v.b, v.a);
    }
    constexpr bool isClear() const { return light_.a == 0 && dark_.a == 0; }

    friend bool operator==(const Color&, const Color&) = default;

    // Fixed colours.
    static constexpr Color clear() { return {}; }
    static constexpr Color black() { return sRGB(0, 0, 0); }
    static constexpr Color white() { return sRGB(1, 1, 1); }

    // The platform's semantic colours, with the values of the macOS appearances they stand for.
    /// Label text (`Color.primary`): black / white at 0.85.
    static constexpr Color primary() { return dynamic({0, 0, 0, 0.85f}, {1, 1, 1, 0.85f}); }
    /// Secondary label text (`Color.secondary`): black at 0.5 / white at 0.55.
    static constexpr Color secondary() { return dynamic({0, 0, 0, 0.5f}, {1, 1, 1, 0.55f}); }
    /// Tertiary label text: black at 0.26 / white at 0.25.
    static constexpr Color tertiaryLabel() { return dynamic({0, 0, 0, 0.26f}, {1, 1, 1, 0.25f}); }
    /// Separator lines: black at 0.1 / white at 0.1.
    static constexpr Color separator() { return dynamic({0, 0, 0, 0.1f}, {1, 1, 1, 0.1f}); }
    /// Window backdrop: #ECECEC / #323232.
    static constexpr Color windowBackground()
    {
        return dynamic({0.925f, 0.925f, 0.925f, 1}, {0.196f, 0.196f, 0.196f, 1});
    }
    /// The standard green: #34C759 / #30D158.
    static constexpr Color green() { return dynamic({0.204f, 0.780f, 0.349f, 1}, {0.188f, 0.820f, 0.345f, 1}); }
    /// The standard orange: #FF9500 / #FF9F0A.
    static constexpr Color orange() { return dynamic({1, 0.584f, 0, 1}, {1, 0.624f, 0.039f, 1}); }
    /// The standard red: #FF3B30 / #FF453A.
    static constexpr Color red() { return dynamic({1, 0.231f, 0.188f, 1}, {1, 0.271f, 0.227f, 1}); }
    /// The standard blue: #007AFF / #0A84FF.
    static constexpr Color blue() { return dynamic({0, 0.478f, 1, 1}, {0.039f, 0.518f, 1, 1}); }

private:
    constexpr Color(RGBA light, RGBA dark) : light_(light), dark_(dark) {}

    RGBA light_{};
    RGBA dark_{};
};

} // namespace lq::ui
