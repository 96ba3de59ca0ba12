/*
 * Decides what kind of file a page comes from and opens the raster kinds as a source of rows.
 * Detection looks at the first bytes alone, never at the file's name, and its checks run in order:
 * full signatures first, then looser signs of a PDF, then pictures that are refused with a reason.
 * The kind found is what the opener switches on, so a caller splits off a page number and sniffs
 * the file before opening it.
 */
#include "tools/lib/pagesource.h"

#include "platform/core/errors.h"
#include "tools/lib/jp2source.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace atlas {

SourceKind SniffSource(const QByteArray& head, QString* unreadable)
{
    const auto refuse = [&](const char* what) {
        if (unreadable)
            *unreadable = QString::fromUtf8(what);
        return SourceKind::Unreadable;
    };
    if (head.startsWith("\xFF\xD8"))
        return SourceKind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return SourceKind::Png;
    // The length is given because these signatures hold a NUL: as a plain C string, "MM\0*" would
    // end after "MM" and match far too much. '*' is classic TIFF and '+' BigTIFF, each in both
    // byte orders.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
        head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
        return SourceKind::Tiff;
    // Two characters are weak evidence, so the third must be what may follow a PNM magic number:
    // white space or a comment.
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
        (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' || head[2] == '#'))
        return SourceKind::Pnm;
    if (SniffJp2(head))
        return SourceKind::Jp2;
    // The form type stands at byte 12, after "AT&T", "FORM" and a 4-byte length.
    if (head.startsWith("AT&TFORM") && (head.mid(12, 4) == "DJVU" || head.mid(12, 4) == "DJVM"))
        return SourceKind::Djvu; // a page, or a document of pages (bundled, or the index of an indirect one)
    if (head.left(1024).contains("%PDF-")) // PDF readers allow some bytes before the header
        return SourceKind::Pdf;
    // A PDF without its header, as some writers leave it: qpdf and poppler
    // read it from its first object.
    static const QRegularExpression firstObject(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+obj\\b"));
    // Matches a start such as "1 0 obj".
    if (firstObject.match(QString::fromLatin1(head.left(64))).hasMatch())
        return SourceKind::Pdf;
    // A PNG whose first bytes went through a text conversion ("\r\n" made "\n"), or
    // were overwritten before its header chunk (13 bytes long, named IHDR).
    if (head.startsWith("\x89PNG") || head.mid(8, 8) == QByteArray("\0\0\0\x0DIHDR", 8))
        return refuse("a PNG file whose signature is damaged");
    if (head.size() >= 3 && head[0] == 'P' && (head[1] == 'f' || head[1] == 'F') && (head[2] == '\n' || head[2] == '\r'))
        return refuse("a PFM (floating-point) picture, which kandrelo-pack does not read");
    if (head.startsWith("P7\n"))
        return refuse("a PAM picture, which kandrelo-pack does not read; save it as PNG or PNM");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return refuse("a GIF picture, which kandrelo-pack does not read; save it as PNG");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return refuse("a WebP picture, which kandrelo-pack does not read; save it as PNG or JPEG");
    return SourceKind::Unknown;
}

SourceKind SniffFile(const QString& path, QString* unreadable)
{
    QFile file(path);
    // A file that cannot be opened looks the same as one of no known kind, and *unreadable stays
    // as it was.
    if (!file.open(QIODevice::ReadOnly))
        return SourceKind::Unknown;
    return SniffSource(file.read(1024), unreadable);
}

PagePath SplitPagePath(const QString& path)
{
    const qsizetype hash = path.lastIndexOf(QLatin1Char('#'));
    // Without a '#', with one at the very start or the very end, or when a file of this whole name
    // exists, nothing is split off.
    if (hash <= 0 || hash + 1 >= path.size() || QFileInfo(path).isFile())
        return {path, 1, false};
    bool ok = false;
    const QString digits = path.mid(hash + 1);
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {path, 1, false};
    // Nine digits always fit an int. A longer number gives page 0, which is no page as they count
    // from 1, instead of overflowing: "scan.tif#12345678901" is page 0 of scan.tif.
    const int page = digits.size() <= 9 ? digits.toInt(&ok) : 0;
    return {path.left(hash), ok ? page : 0, true};
}

std::unique_ptr<RowSource> OpenRasterSource(const QString& path, SourceKind kind, int page, const SourceLimits& limits)
{
    // Only a TIFF can hold further pages here, so another number is refused before the file is
    // opened.
    if (kind != SourceKind::Tiff && page != 1)
        throw KandreloError(QStringLiteral("page %1 is past the end: the file holds one page").arg(page));
    switch (kind) {
    case SourceKind::Png:
        return OpenPngSource(path, limits);
    case SourceKind::Tiff:
        return OpenTiffSource(path, page, limits);
    case SourceKind::Pnm:
        return OpenPnmSource(path, limits);
    case SourceKind::Jp2:
        return OpenJp2Source(path, limits);
    default:
        throw KandreloError(QStringLiteral("not a JPEG, PNG, TIFF, PNM, JPEG 2000 or PDF file"));
    }
}

} // namespace atlas
