#pragma once
// The "lumenquill.legacyMaterial" user-defaults switch: panel surfaces use the older
// visual-effect material instead of glass, with a stronger ambient shadow. Views read it at every
// evaluation through a reader the application installs in the environment (absent means off):
//
//     host.environment<lq::DSLegacyMaterialReader>([&defaults] {
//         return defaults.boolValue(lq::kLegacyMaterialDefaultsKey).value_or(false); });

#include "ui/Environment.h"

#include <functional>

namespace lq {

inline constexpr const char* kLegacyMaterialDefaultsKey = "lumenquill.legacyMaterial";

struct DSLegacyMaterialReader {
    using Value = std::function<bool()>;
    static Value defaultValue() { return {}; }
};

/// Reads the switch now; false when no reader is installed.
inline bool isLegacyMaterialOn(const ui::Environment& environment)
{
    const auto reader = environment.get<DSLegacyMaterialReader>();
    return reader && reader();
}

} // namespace lq
