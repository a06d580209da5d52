#pragma once
// Fonts as values: size in points, weight, design (the default sans or monospaced), italic and
// monospaced digits. The "system font" of this layer is Inter (sans) and JetBrains Mono
// (monospaced): see FontRegistry.

#include <QFont>
#include <QString>

#include <cstdint>

namespace lq::ui {

enum class FontWeight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign : std::uint8_t { standard, monospaced };

class Font {
public:
    constexpr Font() = default;

    static constexpr Font system(double size, FontWeight weight = FontWeight::regular,
                                 FontDesign design = FontDesign::standard)
    {
        Font f;
        f.size_ = size;
        f.weight_ = weight;
        f.design_ = design;
        return f;
    }

    constexpr double size() const { return size_; }
    constexpr FontWeight weight() const { return weight_; }
    constexpr FontDesign design() const { return design_; }
    constexpr bool hasMonospacedDigits() const { return monospacedDigits_; }

    constexpr Font size(double s) const { Font f = *this; f.size_ = s; return f; }
    constexpr Font weight(FontWeight w) const { Font f = *this; f.weight_ = w; return f; }
    constexpr Font design(FontDesign d) const { Font f = *this; f.design_ = d; return f; }
    constexpr Font bold() const { return weight(FontWeight::bold); }
    constexpr Font italic(bool on = true) const { Font f = *this; f.italic_ = on; return f; }
    constexpr Font monospacedDigit(bool on = true) const { Font f = *this; f.monospacedDigits_ = on; return f; }

    /// The Qt font for this value (cached), sized so that one point is one logical pixel.
    QFont toQFont() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    double size_ = 13;
    FontWeight weight_ = FontWeight::regular;
    FontDesign design_ = FontDesign::standard;
    bool italic_ = false;
    bool monospacedDigits_ = false;
};

/// The families that stand in for the platform's system fonts.
///
/// Sans: Inter, a neo-grotesque drawn for screens whose proportions, x-height and weights
/// (regular, medium, semibold, bold as real faces) come closest to the platform's UI font.
/// Monospaced: JetBrains Mono, a code face with the same tall x-height, so inline code sits well
/// inside Inter text. Both are Debian packages (fonts-inter, fonts-jetbrains-mono); when they are
/// not known to fontconfig the registry adds their files from the Debian paths, and when those
/// are missing too Qt's generic sans and monospace families are used.
class FontRegistry {
public:
    static const QString& sansFamily();
    static const QString& monoFamily();
};

} // namespace lq::ui
