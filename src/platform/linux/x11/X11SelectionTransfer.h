#pragma once
// Reading an X11 selection (CLIPBOARD, PRIMARY) the way another client does, on a connection of
// its own opened for the one request and closed after it: the owner is asked to convert the
// selection to a target, and its answer (in one property, or in pieces by the INCR protocol for
// large data) is collected until a deadline. An owner that hangs or never answers costs the
// calling thread its time-out and nothing else: no Qt and no shared connection is involved. A
// request given up on keeps its window for a while on a thread of its own, so that an owner
// answering late finds it (owners on plain Xlib quit on the error of a vanished window). Blocks
// the calling thread: call it from a worker. Callable from any thread.

#include "base/Clock.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace lq::x11selection {

/// What the owner delivered: the property's type name and its bytes (format 32 data as 32-bit
/// items in the machine's order).
struct Converted {
    QByteArray type;
    int format = 8;
    QByteArray bytes;
};

/// The selection's contents converted to `target`; none when nobody owns the selection, the
/// owner refuses the target, or the data is not complete within `timeout`.
std::optional<Converted> convert(const char* selection, const char* target, Duration timeout);

/// The targets the owner offers (its TARGETS, as atom names); none as for convert.
std::optional<QStringList> targets(const char* selection, Duration timeout);

} // namespace lq::x11selection
