#pragma once
// Linux applications keep their preferences in their own files and formats, so there is no
// shared store to read another application's settings from: every value reads as absent.

#include "platform/ApplicationPreferences.h"

namespace lq {

class LinuxApplicationPreferences final : public ApplicationPreferences {
public:
    std::optional<QVariant> value(const QString&, const QString&) const override { return std::nullopt; }
};

} // namespace lq
