#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <utility>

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

} // namespace fuzzing
