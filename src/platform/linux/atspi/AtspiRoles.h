#pragma once
// The accessibility roles ("AXTextArea", "AXButton", ...) and subroles of AT-SPI elements.

#include <QString>

#include <cstdint>

namespace lq {

struct AXRoleNames {
    QString role;
    QString subrole; ///< empty when the role has none
};

/// The role names for an AT-SPI role (an AtspiRole value). `multiLine` tells a text area from a
/// single-line field for the generic text roles.
AXRoleNames axRoleNames(std::uint32_t atspiRole, bool multiLine);

/// Whether an AT-SPI role is a document's (a web page, an editor's text).
bool isDocumentRole(std::uint32_t atspiRole);

} // namespace lq
