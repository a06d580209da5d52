// System symbol images: sized and placed from the environment's font, drawn from the catalogue.

#include "ui/Image.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "ui/SymbolCatalogue.h"
#include "ui/ViewNodes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace lq::ui {

using namespace internal;

namespace {

constexpr auto log = &componentLog<"SymbolImage">;

// Logs a missing symbol the first time its name is asked for.
void reportUnknown(const QString& name)
{
    static std::mutex mutex;
    static std::unordered_set<QString> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(name).second) return;
    }
    log().error(QStringLiteral("No system symbol named \"%1\"; drawing nothing in its place").arg(name));
}

struct SymbolImageNode final : ViewNode {
    QString name;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

class SymbolElement final : public Element {
public:
    SymbolElement(std::shared_ptr<const Environment> env, QString name)
        : Element(std::move(env)), name_(std::move(name)), design_(SymbolCatalogue::design(name_))
    {
        const Font& font = environment().font;
        // One grid unit is a fifteenth of the cap height: the cap height spans y 2.5 … 17.5.
        unit_ = QFontMetricsF(font.toQFont()).capHeight() / (SymbolCatalogue::kBaseline - SymbolCatalogue::kCapTop);
        strokeWidth_ = SymbolCatalogue::strokeFraction(font.weight()) * font.size();
    }

    /// Shows only the part from…to of the lines (an enclosing draw-on or draw-off transition).
    void trim(double from, double to)
    {
        from_ = std::max(from_, from);
        to_ = std::min(to_, to);
    }

    double flexibility(Axis, const ProposedSize&) override { return 0; }
    QString accessibilityRole() const override { return QStringLiteral("image"); }
    QString accessibilityLabel() const override { return label(); }
    QString accessibilityText() const override { return label(); }

    QRectF computeVisualBounds() override
    {
        // Round caps and the outlines of areas reach half a line beyond the grid's edge at most.
        const double h = strokeWidth_ / 2;
        return localRect(*this).adjusted(-h, -h, h, h);
    }

protected:
    QSizeF computeSize(const ProposedSize&) override
    {
        const double width = design_ ? design_->width : SymbolCatalogue::kGridHeight;
        return {width * unit_, SymbolCatalogue::kGridHeight * unit_};
    }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF) override
    {
        if (&guide == &guides::firstTextBaseline || &guide == &guides::lastTextBaseline)
            return SymbolCatalogue::kBaseline * unit_;
        return std::nullopt;
    }

    bool hitsSelf(QPointF p) const override { return localRect(*this).contains(p); }

    void draw(PaintContext& ctx) override
    {
        if (!design_ || from_ >= to_ || unit_ <= 0) return;
        const auto outline = SymbolCatalogue::outline(name_, unit_, strokeWidth_);
        if (!outline) return;
        QPainter& p = ctx.painter;
        const QColor color = environment().foreground().toQColor(environment().colorScheme);
        if (from_ <= 0 && to_ >= 1) {
            p.fillPath(outline->whole, color);
            return;
        }
        // Part way through a draw-on or draw-off: the lines are drawn as far as they have come,
        // and areas, which have no length to follow, fade with the drawn share.
        p.fillPath(outline->trimmedLines(from_, to_), color);
        if (!outline->areas.isEmpty()) {
            const double before = p.opacity();
            p.setOpacity(before * (to_ - from_));
            p.fillPath(outline->areas, color);
            p.setOpacity(before);
        }
    }

private:
    QString label() const { return design_ ? design_->label : SymbolCatalogue::labelFromName(name_); }

    QString name_;
    const SymbolDesign* design_;
    double unit_ = 0;
    double strokeWidth_ = 0;
    double from_ = 0;
    double to_ = 1;
};

std::unique_ptr<Element> SymbolImageNode::resolve(ResolveContext& ctx) const
{
    if (!SymbolCatalogue::design(name)) reportUnknown(name);
    return std::make_unique<SymbolElement>(ctx.environment(), name);
}

} // namespace

Image Image::systemName(const QString& name)
{
    auto node = std::make_shared<SymbolImageNode>();
    node->name = name;
    return Image(std::move(node));
}

void internal::trimSymbols(Element& subtree, double from, double to)
{
    if (auto* symbol = dynamic_cast<SymbolElement*>(&subtree)) symbol->trim(from, to);
    for (const auto& child : subtree.children()) trimSymbols(*child, from, to);
}

} // namespace lq::ui
