#pragma once
// Identifiers in the platform's canonical text form.

#include <QString>

namespace lq {

/// A fresh random (version 4) UUID as 36 upper-case characters in groups of 8-4-4-4-12,
/// e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString makeUuidString();

} // namespace lq
