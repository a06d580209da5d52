#pragma once
// Colours of every window, by name, with their light and dark values. The semantic colours are
// the platform's (see ui::Color). Four colours are the application's own assets: accent
// ("LumenViolet"), accentHover ("LumenVioletHover"), surface ("Surface") and surfaceHover
// ("SurfaceHover") take their light and dark values from the colour catalogue bundled with the
// application (resources/design/AssetColors.json), read once on first use; a colour the
// catalogue lacks is its fallback.

#include "ui/Color.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lq::DSColor {

using ui::Color;

/// Named colours with their light and dark values.
class AssetCatalogue {
public:
    /// Reads a catalogue: an object from names to {"light": [r, g, b, a], "dark": [r, g, b, a]}
    /// (sRGB, 0-1). Entries that are not of that form are left out; none for text that is not
    /// such an object.
    static std::optional<AssetCatalogue> fromJson(const QByteArray& json);
    /// The catalogue bundled with the application, read on first use; none when it is missing.
    static const std::optional<AssetCatalogue>& bundled();

    std::optional<Color> color(const QString& name) const;

private:
    QHash<QString, Color> colors_;
};

/// A colour of the application's assets: the catalogue's when it has the name, else `fallback`.
struct AssetColor {
    const char* name;
    Color fallback;

    /// Against `catalogue` (none: the fallback).
    Color resolve(const std::optional<AssetCatalogue>& catalogue) const
    {
        if (catalogue)
            if (auto c = catalogue->color(QString::fromLatin1(name))) return *c;
        return fallback;
    }
    /// Against the bundled catalogue.
    Color resolve() const { return resolve(AssetCatalogue::bundled()); }
    operator Color() const { return resolve(); } // NOLINT: used wherever a colour is
    QColor toQColor(ui::ColorScheme scheme) const { return resolve().toQColor(scheme); }
    Color opacity(double o) const { return resolve().opacity(o); }
    friend bool operator==(const AssetColor& a, const Color& b) { return a.resolve() == b; }
};

inline constexpr Color shadow = Color::black().opacity(0.22);
inline constexpr AssetColor accent{"LumenViolet", Color::sRGB(0.357, 0.294, 0.91)};
inline constexpr AssetColor accentHover{"LumenVioletHover", Color::sRGB(0.42, 0.357, 0.949)};
inline constexpr Color textPrimary = Color::primary();
inline constexpr Color textSecondary = Color::secondary();
inline constexpr Color textTertiary = Color::tertiaryLabel();
inline constexpr Color fillSubtle = Color::primary().opacity(0.05);
/// White at 0.06 drawn in a dark appearance, black at 0.06 otherwise; resolved where it is drawn.
inline constexpr Color hairline = Color::dynamic({0, 0, 0, 0.06f}, {1, 1, 1, 0.06f});
inline constexpr AssetColor surface{"Surface", Color::primary().opacity(0.04)};
inline constexpr AssetColor surfaceHover{"SurfaceHover", Color::primary().opacity(0.07)};
inline constexpr Color windowBackground = Color::windowBackground();
inline constexpr Color separator = Color::separator();
inline constexpr Color divider = Color::separator().opacity(0.7);
inline constexpr Color success = Color::green();
inline constexpr Color warning = Color::orange();

} // namespace lq::DSColor
