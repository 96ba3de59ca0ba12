#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

// The scale of an atlas page, 1 : N, as the reader types it and as the
// atlas's side file Kandrelo.SCL keeps it (one "PAGE N" line per page).
namespace pagescales {

inline constexpr int64_t kMinScale = 1;
inline constexpr int64_t kMaxScale = 100000000;
// A side file beyond this is not read at all: a line per page of the largest atlas fits well inside.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;
// The bad lines named one by one; the rest are only counted.
inline constexpr int kMaxNamedBadLines = 10;
inline const QString kSideFileName = QStringLiteral("Kandrelo.SCL");

// Page number to N.
using Scales = std::map<int32_t, int64_t>;

// N from "50000", "50 000", "1:50000" or "1 : 50 000" (thousands separated by
// single spaces in groups of three, white space around the colon); nothing for
// any other text or an N outside kMinScale ... kMaxScale.
std::optional<int64_t> ParseScale(const QString& text);

// "1 : 50 000".
QString ScaleText(int64_t scale);

// A whole number with a space between the thousands: "50 000".
QString GroupedInteger(int64_t value);

struct SideFile {
    Scales scales;
    // One line per bad line of the file ("line 3: page 99 is not in the atlas"),
    // or the one reason the file was not read at all.
    QStringList bad;
};

// Kandrelo.SCL as hostile input: lines "PAGE N" (blank lines and lines
// starting with '#' are skipped). A page outside 1 ... pages, an N out of
// range, a page named twice or a line of anything else is left out and named.
SideFile ReadSideFile(const QByteArray& bytes, int32_t pages);

// The side file of scales, page by page; reads back as the same scales.
QByteArray WriteSideFile(const Scales& scales);

} // namespace pagescales
