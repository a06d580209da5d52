#pragma once

#include <QString>

#include <optional>

namespace lq {

/// Present and not empty: the test every optional field of a capture passes before it is shown or sent.
inline bool hasText(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace lq
