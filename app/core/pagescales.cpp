/*
 * Turns scales typed by a user, and the page and scale lines of a side file, into numbers, and
 * turns numbers back into text. Both ways in hold a scale to kMinScale through kMaxScale, but they
 * fail differently: typed text that breaks a rule gives nullopt, while a bad line in a side file
 * is reported and the lines around it still count. Nothing is kept between calls.
 */
#include "app/core/pagescales.h"

#include <QList>
#include <utility>

namespace pagescales {

namespace {

bool IsSpace(QChar c)
{
    // The no-break spaces are what a word processor puts between thousands.
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

// N in digits, with single spaces between groups of three: "50000", "50 000".
std::optional<int64_t> ParseGroupedNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<QString> groups;
    QString group;
    for (const QChar c : text) {
        if (IsSpace(c)) {
            if (group.isEmpty())
                return std::nullopt; // two spaces in a row
            groups.append(std::exchange(group, QString()));
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            group.append(c);
        } else {
            return std::nullopt;
        }
    }
    if (group.isEmpty())
        return std::nullopt;
    groups.append(group);
    // Grouping is checked only once there is a space: "50 000" passes, "5000 000" and "50 00" do
    // not, and a lone group may be longer than three digits.
    if (groups.size() > 1) {
        if (groups.front().size() > 3)
            return std::nullopt;
        for (qsizetype i = 1; i < groups.size(); ++i)
            if (groups[i].size() != 3)
                return std::nullopt;
    }
    const QString digits = groups.join(QString());
    // Leading zeros count towards the twelve digits.
    if (digits.size() > 12)
        return std::nullopt; // far beyond the range, and no overflow below
    const int64_t value = digits.toLongLong();
    if (value < kMinScale || value > kMaxScale)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int64_t> ParseScale(const QString& text)
{
    QString body = text.trimmed();
    while (!body.isEmpty() && IsSpace(body.front()))
        body.remove(0, 1);
    while (!body.isEmpty() && IsSpace(body.back()))
        body.chop(1);
    const qsizetype colon = body.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return ParseGroupedNumber(body);
    QString left = body.left(colon);
    QString right = body.mid(colon + 1);
    while (!left.isEmpty() && IsSpace(left.back()))
        left.chop(1);
    while (!right.isEmpty() && IsSpace(right.front()))
        right.remove(0, 1);
    // Only "1" may stand before the colon, so "2:100" is refused. A second colon stays in right
    // and fails there as a non-digit.
    if (left != QLatin1String("1"))
        return std::nullopt;
    return ParseGroupedNumber(right);
}

QString GroupedInteger(int64_t value)
{
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    // Going from the right keeps the positions still to come valid: 1234567 gets a space at 4,
    // then at 1, giving "1 234 567". Stopping at 0 keeps "123" free of a leading space.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString ScaleText(int64_t scale)
{
    return QStringLiteral("1 : %1").arg(GroupedInteger(scale));
}

SideFile ReadSideFile(const QByteArray& bytes, int32_t pages)
{
    SideFile read;
    if (bytes.size() > kMaxFileBytes) {
        read.bad << QStringLiteral("too big (more than %1 bytes); not read").arg(kMaxFileBytes);
        return read;
    }
    int badCount = 0;
    // Counts every bad line but words only the first kMaxNamedBadLines; the rest are summed up
    // after the loop.
    const auto bad = [&](int line, const QString& what) {
        if (++badCount <= kMaxNamedBadLines)
            read.bad << QStringLiteral("line %1: %2").arg(line).arg(what);
    };
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        // Trimming also drops the '\r' of a CRLF line end. Skipped lines still count in number.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool pageOk = false;
        bool scaleOk = false;
        const qlonglong page = fields.size() == 2 ? fields[0].toLongLong(&pageOk) : 0;
        const qlonglong scale = fields.size() == 2 ? fields[1].toLongLong(&scaleOk) : 0;
        // Without exactly two fields both flags stay false, so the test ends before fields[1] is
        // touched. toLongLong accepts a leading '+', hence the separate checks.
        if (!pageOk || !scaleOk || fields[0].startsWith('+') || fields[1].startsWith('+')) {
            bad(number, QStringLiteral("not a page number and a scale"));
        } else if (page < 1 || page > pages) {
            bad(number, QStringLiteral("page %1 is not in the atlas").arg(page));
        } else if (scale < kMinScale || scale > kMaxScale) {
            // The first valid line for a page wins. The page is within pages by now, so the cast
            // to int32_t loses nothing.
            bad(number, QStringLiteral("the scale 1 : %1 is not from 1 to %2").arg(scale).arg(kMaxScale));
        } else if (read.scales.count(int32_t(page)) != 0) {
            bad(number, QStringLiteral("page %1 has a scale already").arg(page));
        } else {
            read.scales[int32_t(page)] = scale;
        }
    }
    if (badCount > kMaxNamedBadLines)
        read.bad << QStringLiteral("%1 more bad lines").arg(badCount - kMaxNamedBadLines);
    return read;
}

QByteArray WriteSideFile(const Scales& scales)
{
    QByteArray out;
    for (const auto& [page, scale] : scales)
        out += QByteArray::number(page) + ' ' + QByteArray::number(qlonglong(scale)) + '\n';
    return out;
}

} // namespace pagescales
