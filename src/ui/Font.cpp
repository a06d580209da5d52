#include "ui/Font.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>

#include <cmath>

// Qt's logical DPI for fonts built without a paint device.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace lq::ui {

namespace {

// Adds every font file of a folder when the family is not known yet; returns the family to use.
QString resolveFamily(const QString& family, const QStringList& folders, const QString& fallback)
{
    if (QFontDatabase::hasFamily(family)) return family;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({"*.otf", "*.ttf"}, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    }
    if (QFontDatabase::hasFamily(family)) return family;
    return fallback;
}

int qtWeight(FontWeight w)
{
    switch (w) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

struct FontKey {
    qint64 sizeMilli;
    int weight;
    int design;
    bool italic;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};
size_t qHash(const FontKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.sizeMilli, k.weight, k.design, k.italic);
}

} // namespace

const QString& FontRegistry::sansFamily()
{
    static const QString family = resolveFamily(
        QStringLiteral("Inter"), {QStringLiteral("/usr/share/fonts/opentype/inter")}, QStringLiteral("Sans Serif"));
    return family;
}

const QString& FontRegistry::monoFamily()
{
    static const QString family =
        resolveFamily(QStringLiteral("JetBrains Mono"), {QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono")},
                      QStringLiteral("Monospace"));
    return family;
}

QFont Font::toQFont() const
{
    // Main thread only, like every view.
    static QHash<FontKey, QFont> cache;
    const FontKey key{qint64(std::llround(size_ * 1000)), int(weight_), int(design_), italic_};
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QFont f(design_ == FontDesign::monospaced ? FontRegistry::monoFamily() : FontRegistry::sansFamily());
    f.setStyleHint(design_ == FontDesign::monospaced ? QFont::Monospace : QFont::SansSerif);
    // Sizes are in points of this layer, which are logical pixels: undo Qt's point-to-pixel scaling.
    f.setPointSizeF(size_ * 72.0 / qt_defaultDpiY());
    f.setWeight(QFont::Weight(qtWeight(weight_)));
    f.setItalic(italic_);
    // Outlines as drawn, without grid fitting, so fractional sizes and positions keep their shape.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    cache.insert(key, f);
    return f;
}

} // namespace lq::ui
