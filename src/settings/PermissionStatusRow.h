#pragma once
// The small views the settings pages share: a state dot, a permission row with its action, and
// the footnote under a form section.

#include "ui/View.h"

#include <QString>

#include <functional>

namespace lq {

/// A filled 8 x 8 circle: green while active, grey otherwise ("Active" / "Inactive").
struct StatusDot {
    bool isActive = false;
    ui::View body() const;
};

/// Dot, name, and (only while not granted) a bordered button running `action`. Assistive
/// technology reads the row's value as "Granted" or "Not granted".
struct PermissionStatusRow {
    QString name;
    bool isGranted = false;
    QString actionTitle;
    std::function<void()> action;
    /// What the row is for, in its accessibility identifiers ("permission:" + role); empty: the
    /// name. The role stays when the desktop names the permission in its own words.
    QString role = {};
    ui::View body() const;
};

/// A footnote in the secondary text colour.
struct PreferencesFooterText {
    QString text;
    ui::View body() const;
};

} // namespace lq
