/*
 * Builds the upper-case, brace-free text form of a random Qt UUID.
 */
#include "base/Uuid.h"

#include <QUuid>

namespace lq {

QString makeUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace lq
