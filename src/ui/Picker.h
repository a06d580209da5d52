#pragma once
// A picker over a fixed list of options, each standing for a tag; the bound value is the tag of
// the chosen option. Two styles of the platform:
//   menu        a pop-up button showing the chosen option's title; clicking it opens the menu of
//               every option (a check mark at the chosen one) below it, choosing closes it;
//   radioGroup  one radio button per option, stacked, the chosen one filled with the tint.
// The label leads the row unless hidden. With `identifier` set, the pop-up button is found as
// identifier, each option (menu item or radio button) as identifier + "." + its tag.

#include "ui/Binding.h"
#include "ui/View.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq::ui {

struct PickerOption {
    QString tag;
    /// Shown in the pop-up button and the menu, and read by assistive technology.
    QString title;
    /// What a radio button shows beside its circle (absent: the title).
    std::optional<View> content;
};

enum class PickerStyle : std::uint8_t { menu, radioGroup };

struct Picker {
    QString label;
    std::vector<PickerOption> options;
    Binding<QString> selection;
    PickerStyle style = PickerStyle::menu;
    bool labelHidden = false;
    QString identifier;

    View body(ViewContext& ctx) const;

private:
    View menu(ViewContext& ctx) const;
    View radioGroup(ViewContext& ctx) const;
};

} // namespace lq::ui
