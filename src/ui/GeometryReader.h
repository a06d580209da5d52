#pragma once
// A geometry reader takes all the space it is offered and builds its content from that size, during
// layout. Placed behind a view, it measures the view and publishes the measurement as a preference:
//
//     column.background(GeometryReader([](const GeometryProxy& g) {
//         return Color::clear().preference<ContentSizeKey>(g.size.height());
//     }))

#include "ui/View.h"

#include <functional>

namespace lq::ui {

struct GeometryProxy {
    QSizeF size;
};

/// Takes the proposed size (10 by 10 points when none is proposed) and places its content at its
/// top-leading corner, offered that size.
View GeometryReader(std::function<View(const GeometryProxy&)> content);

} // namespace lq::ui
