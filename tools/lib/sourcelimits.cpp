/*
 * Throws the errors for a page that goes past its time or memory limit.
 */
#include "tools/lib/sourcelimits.h"

#include "platform/core/errors.h"

#include <QString>

namespace atlas {

void PageDeadline::Check() const
{
    if (Passed())
        throw KandreloError(
            QStringLiteral("reading the page took longer than its limit of %1 s (--limit-time)").arg(seconds_));
}

void RefuseMemory(qint64 wanted, const SourceLimits& limits)
{
    // The need is rounded up and the limit down, so one byte over 1024 MiB reads as 1025 against
    // 1024.
    throw KandreloError(QStringLiteral("reading the page would take %1 MiB, more than its limit of %2 MiB (--limit-memory)")
                            .arg((wanted + (1 << 20) - 1) >> 20)
                            .arg(limits.memoryBytes >> 20));
}

} // namespace atlas
