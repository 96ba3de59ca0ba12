/*
 * Turns the bytes of a label side file into checked labels plus a list of complaints, and labels
 * back into bytes. The reader refuses the whole input over its size or its first line; after that
 * a bad line costs only itself. Each line is cut into seven number fields and a remaining text,
 * which two helpers check on their own before the values are held against the page sizes. The
 * writer emits the same field order, so reader and writer must change together.
 */
#include "app/core/pagetext.h"

#include <QList>
#include <QStringDecoder>

#include <map>
#include <optional>

namespace pagetext {

namespace {

// A whole number of plain digits, at most nine of them: no sign, no spaces,
// and nothing that could overflow what follows.
std::optional<int32_t> Number(const QByteArray& field)
{
    // Nine digits reach 999999999, which fits an int32_t, while ten could pass 2147483647. As no
    // sign is accepted, the result is never negative, and the box check in ReadSideFile needs no
    // lower bound for x and y.
    if (field.isEmpty() || field.size() > 9)
        return std::nullopt;
    int32_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text of a label: UTF-8, not empty, one line of printable characters.
std::optional<QString> LabelText(const QByteArray& bytes, QString& why)
{
    if (bytes.size() > kMaxTextBytes) {
        why = QStringLiteral("the text is longer than %1 bytes").arg(kMaxTextBytes);
        return std::nullopt;
    }
    // Stateless carries nothing over to a later call, so a multi-byte character cut short at the
    // end counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        why = QStringLiteral("the text is not UTF-8");
        return std::nullopt;
    }
    for (const QChar c : text) {
        // The two separators also break a line but are not in the control category, so they are
        // tested by name.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            why = QStringLiteral("the text holds a control character");
            return std::nullopt;
        }
    }
    if (text.trimmed().isEmpty() || text.trimmed() != text) {
        why = QStringLiteral("the text is empty or starts or ends with white space");
        return std::nullopt;
    }
    return text;
}

} // namespace

SideFile ReadSideFile(const QByteArray& bytes, const std::vector<QSize>& pageSizes)
{
    SideFile read;
    if (bytes.size() > kMaxFileBytes) {
        read.bad << QStringLiteral("too big (more than %1 bytes); not read").arg(kMaxFileBytes);
        return read;
    }
    QList<QByteArray> lines = bytes.split('\n');
    // Splitting gives at least one piece even for empty input, so front() exists. The carriage
    // return of a CRLF line end stays on the piece and is taken off here, and in the loop for the
    // later lines.
    if (lines.front().endsWith('\r'))
        lines.front().chop(1);
    if (lines.front() != kHeader) {
        read.bad << QStringLiteral("the first line is not “%1”; not read").arg(QLatin1String(kHeader));
        return read;
    }
    // What follows the last line break is a line cut off, or nothing at all.
    const bool cutOff = !lines.back().isEmpty();
    if (!cutOff)
        lines.removeLast();

    int badCount = 0;
    // line counts from 0 and is shown from 1. With 25 bad lines, 20 are named and the last entry
    // counts the other 5.
    const auto bad = [&](qsizetype line, const QString& what) {
        if (++badCount <= kMaxNamedBadLines)
            read.bad << QStringLiteral("line %1: %2").arg(line + 1).arg(what);
    };
    // Counts only lines that passed all the other checks, so bad lines use up none of a page's
    // allowance.
    std::map<int32_t, int> perPage;
    const int32_t pages = int32_t(pageSizes.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Refused even if its fields parse, because a shortened text would look like a whole one.
        if (cutOff && i == lines.size() - 1) {
            bad(i, QStringLiteral("cut off before its line break (the file is truncated)"));
            continue;
        }
        // Seven numbers, each followed by one space, then the text.
        std::optional<int32_t> numbers[7];
        qsizetype at = 0;
        bool ok = true;
        // at steps past each space: in "3 1204 377 412 31 0 93 Balaton" it ends at 23, where the
        // text begins, so the text may hold spaces itself. Two spaces in a row give an empty
        // field, which Number refuses.
        for (std::optional<int32_t>& number : numbers) {
            const qsizetype space = line.indexOf(' ', at);
            if (space < 0) {
                ok = false;
                break;
            }
            number = Number(line.mid(at, space - at));
            ok = ok && number.has_value();
            at = space + 1;
        }
        if (!ok) {
            bad(i, QStringLiteral("not a page, a box, an angle, a confidence and a text"));
            continue;
        }
        Label label{*numbers[0], *numbers[1], *numbers[2], *numbers[3], *numbers[4], *numbers[5], *numbers[6], {}};
        QString why;
        // The reason in why is reported only once page, box, angle and confidence have passed, so
        // a line gets one complaint.
        const std::optional<QString> text = LabelText(line.mid(at), why);
        if (label.page < 1 || label.page > pages) {
            bad(i, QStringLiteral("page %1 is not in the atlas").arg(label.page));
            continue;
        }
        const QSize size = pageSizes[size_t(label.page - 1)];
        // The box may touch the page's right and bottom edges: x 1204 with width 412 needs a page
        // at least 1616 wide.
        if (label.width < 1 || label.height < 1 || qint64(label.x) + label.width > size.width() ||
            qint64(label.y) + label.height > size.height()) {
            bad(i, QStringLiteral("the box %1 %2 %3 %4 is not inside page %5 (%6 × %7)")
                       .arg(label.x).arg(label.y).arg(label.width).arg(label.height)
                       .arg(label.page).arg(size.width()).arg(size.height()));
        } else if (label.angle != 0 && label.angle != 90 && label.angle != 270) {
            bad(i, QStringLiteral("the angle %1 is not 0, 90 or 270").arg(label.angle));
        } else if (label.confidence > 100) {
            bad(i, QStringLiteral("the confidence %1 is not from 0 to 100").arg(label.confidence));
        } else if (!text) {
            bad(i, why);
        } else if (++perPage[label.page] > kMaxLabelsPerPage) {
            bad(i, QStringLiteral("page %1 has more than %2 labels").arg(label.page).arg(kMaxLabelsPerPage));
        } else {
            label.text = *text;
            read.labels.push_back(std::move(label));
        }
    }
    if (badCount > kMaxNamedBadLines)
        read.bad << QStringLiteral("%1 more bad lines").arg(badCount - kMaxNamedBadLines);
    return read;
}

// Checks nothing itself: only labels that meet the reader's rules come back unchanged. A line
// break inside a text, for one, would split its label in two.
QByteArray WriteSideFile(const std::vector<Label>& labels)
{
    QByteArray out = QByteArray(kHeader) + "\n# page x y width height angle confidence text\n";
    for (const Label& label : labels) {
        for (const int32_t number : {label.page, label.x, label.y, label.width, label.height, label.angle, label.confidence})
            out += QByteArray::number(number) + ' ';
        out += label.text.toUtf8() + '\n';
    }
    return out;
}

} // namespace pagetext
