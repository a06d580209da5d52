#pragma once
// The one way a component gets its logger: `componentLog<"Keychain">()`, made on first use (so it
// is there for static initialisers and every thread alike), one instance per category name.

#include "base/Log.h"

#include <algorithm>
#include <cstddef>

namespace lq {

/// A log category's name as a template argument.
template <std::size_t N>
struct LogCategoryName {
    constexpr LogCategoryName(const char (&text)[N]) { std::copy_n(text, N, name); }
    char name[N];
};

template <LogCategoryName Category>
const Logger& componentLog()
{
    static const Logger logger(QString::fromLatin1(Category.name));
    return logger;
}

} // namespace lq
