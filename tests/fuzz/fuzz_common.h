#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzzing {

// Splits one input into two byte strings: the first two bytes give the length
// of the first (taken modulo what is left), the rest is the second.
inline std::pair<QByteArray, QByteArray> SplitInTwo(const uint8_t* data, size_t size)
{
    if (size < 2)
        return {};
    const size_t rest = size - 2;
    const size_t first = rest == 0 ? 0 : (size_t(data[0]) | size_t(data[1]) << 8) % (rest + 1);
    return {QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(first)),
            QByteArray(reinterpret_cast<const char*>(data + 2 + first), qsizetype(rest - first))};
}

// Keeps a decoded bitmap well inside the fuzzer's memory limit.
inline constexpr qint64 kDecodeBudget = qint64(64) << 20;

// Reads a page source's rows four at a time, up to bytes of them: a page
// claiming millions of pixels is read only as far as its data goes, and past
// a bound on the work the rest would only repeat what was read.
inline void ReadSomeRows(atlas::RowSource& source, qint64 bytes)
{
    const atlas::SourceFacts& facts = source.facts();
    const qsizetype stride = qsizetype(facts.width) * (facts.grey ? 1 : 3);
    std::vector<unsigned char> rows(size_t(stride) * 4);
    for (int y = 0; y < facts.height && bytes > 0; y += 4) {
        const int count = std::min(4, facts.height - y);
        source.ReadRows(rows.data(), stride, count);
        bytes -= stride * count;
    }
}

} // namespace fuzzing
