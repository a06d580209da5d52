#pragma once
// The privacy policy over other applications' content: the user's screen-context mode and the
// applications the user excluded, and the fixed list of sensitive applications whose content is
// withheld in every mode. The capture of the target and the screen context of the other windows
// both ask it.

#include "app/PreferencesSnapshot.h"
#include "app/ScreenContextMode.h"
#include "context/CaptureLimitation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

struct PrivacyPolicy {
    ScreenContextMode mode = ScreenContextMode::full;
    QStringList excluded; ///< trimmed, lower-cased, none empty

    /// The policy of the settings as `preferences` reads them now; the defaults without a reader.
    static PrivacyPolicy current(const std::function<PreferencesSnapshot()>& preferences);
    /// Whether an application's content stays out of every capture: a sensitive application, or
    /// one the user excluded, by its identifier or its executable's name.
    bool withholds(const std::optional<QString>& bundleIdentifier, const std::optional<QString>& executableName) const;

    static const std::array<QString, 18>& sensitiveBundlePrefixes();
    /// The identifier starts with one of the bundle prefixes or the Linux identifiers below.
    static bool isSensitiveBundle(const std::optional<QString>& bundleIdentifier);
    static bool isUserExcludedBundle(const std::optional<QString>& bundleIdentifier, const QStringList& excluded);
    /// The same applications by the identifiers a Linux desktop gives them (desktop-entry ids and
    /// executable names), matched as prefixes like the bundle identifiers.
    static const std::vector<QString>& sensitiveLinuxIdentifiers();
    /// An application is matched by its identifier and by its executable's name (where one desktop
    /// id may hide another program, or none was found).
    static bool isSensitiveApplication(const std::optional<QString>& bundleIdentifier,
                                       const std::optional<QString>& executableName);
    static bool isUserExcludedApplication(const std::optional<QString>& bundleIdentifier,
                                          const std::optional<QString>& executableName, const QStringList& excluded);
    /// The note an application named `name` leaves when its content is withheld: the user's
    /// wording when the user excluded it (sensitive as well or not), else the sensitive one.
    static CaptureLimitation withheldNote(const QString& name, bool userExcluded);
};

} // namespace lq
