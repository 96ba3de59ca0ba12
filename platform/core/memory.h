#pragma once

#include <QtGlobal>

// The machine's physical memory in bytes (0 when unknown).
qint64 PhysicalMemory();
