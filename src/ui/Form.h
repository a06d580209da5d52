#pragma once
// A form in the platform's grouped style: sections stacked in a scrolling column, each an optional
// header above a rounded group of rows (separated by hairlines) and an optional footer below it.
// Rows are laid out leading-aligned at the group's full width.
//
//     Form({FormSection{"Startup", {Toggle{"Launch at Login", binding}}},
//           FormSection{std::nullopt, {sessionRow}, footer}})

#include "ui/View.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq::ui {

struct FormSection {
    std::optional<QString> header;
    std::vector<View> rows;
    std::optional<View> footer{};

    View body(ViewContext& ctx) const;
};

struct Form {
    std::vector<View> sections;

    static constexpr double kSectionSpacing = 18;
    static constexpr double kPadding = 20;
    static constexpr double kRowHorizontalPadding = 10;
    static constexpr double kRowVerticalPadding = 8;

    View body() const;
};

} // namespace lq::ui
