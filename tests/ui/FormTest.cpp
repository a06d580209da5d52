// The grouped form's parts: sections, rows and footers in order.

#include "ui/Form.h"

#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

TEST(FormTest, SectionsStackHeaderRowsAndFooterInOrder)
{
    // The form gets two sections in a 400 by 400 frame: a titled one with two 20-high rows and a
    // 10 by 10 footer, and an untitled one with a single row, so only one "sectionHeader" frame
    // exists.
    ViewHost host([] {
        return View(Form{{FormSection{QStringLiteral("Startup"),
                                      {View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row1"),
                                       View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row2")},
                                      View(Color::black()).frame(10, 10).accessibilityIdentifier("footer")},
                          FormSection{std::nullopt, {View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row3")}}}})
            .frame(400, 400);
    });
    // Frames exist only after update has laid out the tree; frameOf returns optionals that are
    // dereferenced directly below.
    host.update();
    const QRectF header = *host.frameOf("sectionHeader");
    const QRectF row1 = *host.frameOf("row1"), row2 = *host.frameOf("row2"), footer = *host.frameOf("footer");
    EXPECT_LT(header.bottom(), row1.top());
    // Adjacent rows are separated by each row's own vertical padding plus a hairline, so the gap
    // is at least twice kRowVerticalPadding.
    EXPECT_GE(row2.top() - row1.bottom(), 2 * Form::kRowVerticalPadding) << "each row is padded, a hairline between";
    EXPECT_EQ(row1.left() - Form::kPadding, Form::kRowHorizontalPadding);
    // The group is inset kPadding from each side and each row a further kRowHorizontalPadding
    // inside it, giving a row width of 400 - 2 * kPadding - 2 * kRowHorizontalPadding.
    EXPECT_EQ(row1.width(), 400 - 2 * Form::kPadding - 2 * Form::kRowHorizontalPadding) << "rows take the group's width";
    EXPECT_LT(row2.bottom(), footer.top());
    EXPECT_GE(host.frameOf("row3")->top() - footer.bottom(), Form::kSectionSpacing);
}

} // namespace
} // namespace lq::ui
