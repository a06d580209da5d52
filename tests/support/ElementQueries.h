#pragma once
// Reading a view host's element tree in tests: an element by its accessibility identifier and
// the texts below it, in tree order.

#include "ui/Element.h"

#include <QString>
#include <QStringList>

namespace lq {

inline const ui::Element* findElement(const ui::Element& e, const QString& identifier)
{
    if (e.accessibilityIdentifier() == identifier) return &e;
    for (const auto& c : e.children())
        if (const ui::Element* found = findElement(*c, identifier)) return found;
    return nullptr;
}

inline void collectTexts(const ui::Element& e, QStringList& out)
{
    if (!e.accessibilityText().isEmpty()) out << e.accessibilityText();
    for (const auto& c : e.children()) collectTexts(*c, out);
}

/// Every text the tree shows, in tree order.
inline QStringList shownTexts(const ui::Element& e)
{
    QStringList texts;
    collectTexts(e, texts);
    return texts;
}

} // namespace lq
