/*
 * Multiplies sysconf's page count by its page size.
 */
#include "platform/core/memory.h"

#include <unistd.h>

qint64 PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf fails with -1; widening first avoids 32-bit overflow.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}
