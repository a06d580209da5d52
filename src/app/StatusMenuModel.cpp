/*
 * Turns shortcut settings and permission and install state into an ordered list of menu entries,
 * and also gives a shortcut's menu key equivalent and the status item's tooltip. buildStatusMenu
 * lays out a fixed head of three actions and Close All Panels, an optional block of attention
 * entries, and a fixed tail of Settings and Quit. Action entries get their key equivalents from
 * menuKeyEquivalent, which turns key-name glyphs into the names key sequences use.
 */
#include "app/StatusMenuModel.h"

#include "app/KeyNames.h"
#include "app/ShortcutConfiguration.h"
#include "platform/DesktopConventions.h"

#include <QHash>

namespace lq {

namespace {

const QString kAttentionSymbol = QStringLiteral("exclamationmark.triangle");

/// Named keys as key sequences spell them: the glyphs of the key-name table mean nothing to a menu.
const QHash<QString, QString>& namedKeyEquivalents()
{
    // A glyph missing from this table yields an empty string, which makes menuKeyEquivalent return
    // none.
    static const QHash<QString, QString> table = {
        {QStringLiteral("↩"), QStringLiteral("Return")}, {QStringLiteral("Space"), QStringLiteral("Space")},
        {QStringLiteral("⇥"), QStringLiteral("Tab")},    {QStringLiteral("⎋"), QStringLiteral("Esc")},
        {QStringLiteral("⌫"), QStringLiteral("Backspace")}, {QStringLiteral("⌦"), QStringLiteral("Del")},
        {QStringLiteral("←"), QStringLiteral("Left")},   {QStringLiteral("→"), QStringLiteral("Right")},
        {QStringLiteral("↑"), QStringLiteral("Up")},     {QStringLiteral("↓"), QStringLiteral("Down")},
    };
    return table;
}

// The title doubles as the symbol's accessibility description; the key equivalent is none when the
// shortcut's key has no usable name.
StatusMenuEntry actionItem(const QString& title, const QString& symbol, const Shortcut& shortcut, StatusMenuCommand command)
{
    return StatusMenuEntry{.title = title, .symbol = symbol, .symbolDescription = title,
                           .keyEquivalent = menuKeyEquivalent(shortcut), .command = command};
}

// Attention entries share the warning symbol and a fixed description and never carry a key
// equivalent.
StatusMenuEntry attentionItem(const QString& title, StatusMenuCommand command)
{
    return StatusMenuEntry{.title = title, .symbol = kAttentionSymbol,
                           .symbolDescription = QStringLiteral("Attention required"), .command = command};
}

} // namespace

std::optional<MenuKeyEquivalent> menuKeyEquivalent(const Shortcut& shortcut)
{
    const std::optional<QString> name = keyName(shortcut.keyCode);
    if (!name) return std::nullopt;
    QString key;
    // Example: the name "K" gives "k", "F5" passes through unchanged, "⎋" gives "Esc" from the
    // table; any other name maps to empty and the function returns none.
    if (name->size() == 1 && name->at(0).isLetterOrNumber())
        key = name->toLower();
    else if (name->startsWith(QLatin1Char('F')) && name->size() > 1)
        key = *name;
    else
        key = namedKeyEquivalents().value(*name);
    if (key.isEmpty()) return std::nullopt;
    // Only these four modifier bits are kept, so any other flags in the shortcut never reach the
    // menu.
    const std::uint32_t mask = Shortcut::kCommand | Shortcut::kShift | Shortcut::kOption | Shortcut::kControl;
    return MenuKeyEquivalent{key, shortcut.modifiers & mask};
}

std::vector<StatusMenuEntry> buildStatusMenu(const StatusMenuInputs& in)
{
    using C = StatusMenuCommand;
    std::vector<StatusMenuEntry> menu;
    menu.push_back(actionItem(QStringLiteral("Ask Anything"), QStringLiteral("questionmark.bubble"), in.askShortcut, C::ask));
    menu.push_back(actionItem(QStringLiteral("Explain Selection"), QStringLiteral("text.magnifyingglass"),
                              in.explainShortcut, C::explain));
    menu.push_back(actionItem(QStringLiteral("Transcribe Voice"), QStringLiteral("mic"), in.transcribeShortcut, C::transcribe));
    menu.push_back(StatusMenuEntry::separator());
    // The entry stays in the menu even without answer panels; it is only disabled then.
    menu.push_back(StatusMenuEntry{.title = QStringLiteral("Close All Panels"), .symbol = QStringLiteral("xmark.rectangle"),
                                   .symbolDescription = QStringLiteral("Close All Panels"),
                                   .command = C::closeAllPanels, .enabled = in.hasAnswerPanels});
    menu.push_back(StatusMenuEntry::separator());

    if (in.withAttentionItems) {
        // Resume Setup and Reset Permissions appear only while at least one of the two permissions
        // is missing.
        const bool bothGranted = in.accessibilityGranted && in.inputMonitoringGranted;
        if (in.tapStatus != ShortcutStatus::active)
            menu.push_back(attentionItem(QStringLiteral("Shortcuts Paused — Fix…"), C::shortcutStatus));
        if (!in.accessibilityGranted)
            menu.push_back(attentionItem(QStringLiteral("Accessibility Required — Fix…"), C::requestAccessibility));
        if (!in.inputMonitoringGranted)
            menu.push_back(attentionItem(QStringLiteral("Input Monitoring Required — Fix…"), C::requestInputMonitoring));
        if (!in.installWizardCompleted && !bothGranted)
            menu.push_back(attentionItem(QStringLiteral("Setup Incomplete — Resume…"), C::resumeSetup));
        // Unlike the other entries in this block, Reset Permissions is a plain entry without the
        // warning symbol.
        if (!bothGranted && in.permissionResetOffered)
            menu.push_back(StatusMenuEntry{.title = QStringLiteral("Reset Permissions…"), .command = C::resetPermissions});
        if (!in.runningFromApplications)
            menu.push_back(attentionItem(desktopText(QStringLiteral("Move to Applications — Fix…"), QStringLiteral("Not Installed — Install…")),
                                         C::moveToApplications));
        if (in.tapStatus == ShortcutStatus::tapFailed)
            menu.push_back(attentionItem(QStringLiteral("Restart Lumenquill…"), C::restart));
        if (in.sessionNotice) {
            StatusMenuEntry notice = attentionItem(*in.sessionNotice, C::none);
            // With command none and disabled, choosing this entry does nothing.
            notice.enabled = false; // nothing in the menu can fix it; it only tells
            menu.push_back(notice);
        }
        // The head already ends in a separator, so one is added only when some attention entry was
        // appended, and two never stand in a row.
        if (!menu.back().isSeparator) menu.push_back(StatusMenuEntry::separator());
    }

    // These keep MenuKeyEquivalent's default Command modifier, so Settings is Command-comma and
    // Quit is Command-Q.
    menu.push_back(StatusMenuEntry{.title = QStringLiteral("Settings…"),
                                   .keyEquivalent = MenuKeyEquivalent{QStringLiteral(",")}, .command = C::preferences});
    menu.push_back(StatusMenuEntry{.title = QStringLiteral("Quit Lumenquill"),
                                   .keyEquivalent = MenuKeyEquivalent{QStringLiteral("q")}, .command = C::quit});
    return menu;
}

QString statusItemTooltip(const Shortcut& ask, const Shortcut& explain, const Shortcut& transcribe)
{
    // The three display strings fill the placeholders in order: Ask, Explain, Transcribe.
    return QStringLiteral("Lumenquill — %1 Ask · %2 Explain · %3 Transcribe")
        .arg(ShortcutConfiguration::displayString(ask), ShortcutConfiguration::displayString(explain),
             ShortcutConfiguration::displayString(transcribe));
}

} // namespace lq
