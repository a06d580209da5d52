#pragma once
// Checks that hold for a text element on every implementation of the accessibility interface,
// simulated or real: the attributes agree with one another and errors have the documented kinds.
// Call from a thread that may block (never the main thread of a real desktop).

#include "platform/Accessibility.h"
#include "platform/AccessibilityNames.h"

#include <gtest/gtest.h>

namespace lq::contract {

/// `text` is a text element of `app` that has a selection of at least one character.
inline void expectTextElementContract(Accessibility& ax, const AXElement& app, const AXElement& text)
{
    const auto value = ax.attribute(text, AXAttribute::value).string();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(ax.attribute(text, AXAttribute::numberOfCharacters).integer(), value->size());

    const auto selection = ax.attribute(text, AXAttribute::selectedTextRange).range();
    ASSERT_TRUE(selection.has_value());
    ASSERT_GT(selection->length, 0);
    ASSERT_LE(selection->end(), value->size());
    const auto selected = ax.attribute(text, AXAttribute::selectedText).string();
    EXPECT_EQ(selected, value->mid(selection->location, selection->length));
    EXPECT_EQ(ax.parameterizedAttribute(text, AXParameterizedAttribute::stringForRange, AXValue(*selection)).string(), selected);

    // The selection's bounds lie inside the element's frame.
    const auto position = ax.attribute(text, AXAttribute::position).point();
    const auto size = ax.attribute(text, AXAttribute::size).size();
    const auto bounds = ax.parameterizedAttribute(text, AXParameterizedAttribute::boundsForRange, AXValue(*selection)).rect();
    ASSERT_TRUE(position && size && bounds);
    const QRectF frame(*position, *size);
    EXPECT_GT(bounds->width(), 0);
    EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(*bounds)) << "frame " << frame.x() << "," << frame.y() << " "
                                                                 << frame.width() << "x" << frame.height();

    // A range past the end is refused; unknown names are unsupported, not failures.
    const text::Utf16Range pastEnd{value->size(), 1};
    EXPECT_EQ(ax.parameterizedAttribute(text, AXParameterizedAttribute::stringForRange, AXValue(pastEnd)).error(), AXError::illegalArgument);
    EXPECT_EQ(ax.attribute(text, u"AXNoSuchAttribute").error(), AXError::attributeUnsupported);
    EXPECT_FALSE(ax.attribute(text, AXAttribute::role).number().has_value()); // a string read as a number is absent

    // The element hangs in its application's tree: it has a window and its parent lists it.
    const auto window = ax.attribute(text, AXAttribute::window).element();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(ax.attribute(*window, AXAttribute::role).string(), AXRole::window);
    const auto parent = ax.attribute(text, AXAttribute::parent).element();
    ASSERT_TRUE(parent.has_value());
    const auto siblings = ax.attribute(*parent, AXAttribute::children).elements().value_or(std::vector<AXElement>{});
    EXPECT_NE(std::find(siblings.begin(), siblings.end(), text), siblings.end());
    EXPECT_EQ(ax.processIdentifier(text), app.ownerPid());
    EXPECT_EQ(ax.attribute(app, AXAttribute::role).string(), AXRole::application);
}

} // namespace lq::contract
