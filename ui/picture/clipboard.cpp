#include "ui/picture/clipboard.h"

#include "app/adatok.h"
#include "app/core/pagerows.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/picture/printing.h"

#include <QClipboard>
#include <QGuiApplication>

namespace clipboard {

namespace {

// The longest side of what "Az egész lap másolása" puts on the clipboard of a
// page over its share of the page cache.
constexpr int kCopySide = 8192;

} // namespace

void CopyShownPart(const TPictureForm& form)
{
    if (form.Image1.Bitmap.isNull())
        return;
    QGuiApplication::clipboard()->setImage(printing::ShownPart(form));
    if (MainForm)
        MainForm->Tipp(QStringLiteral("A látható rész a vágólapon."));
}

void CopyPage(TPictureForm& form)
{
    const QImage& page = form.Image1.Bitmap;
    // A page over its share of the page cache that does not fit kCopySide goes
    // on the clipboard made smaller in the DCT domain, never made whole.
    if (!page.isNull() && page.sizeInBytes() > PageRows::HeldFrom()
        && (page.width() > kCopySide || page.height() > kCopySide)) {
        QByteArray stream = form.Image1.Rows && form.Image1.Rows->Held() ? form.Image1.Rows->Stream() : QByteArray();
        if (stream.isEmpty() && !ReadPageImage(form.Image1.Page, stream))
            return;
        const QImage smaller = printing::SmallerPage(stream, page.size(), kCopySide);
        QGuiApplication::clipboard()->setImage(smaller);
        if (MainForm)
            MainForm->Tipp(QStringLiteral("A lap kicsinyítve került a vágólapra: %1 × %2 képpont.")
                               .arg(smaller.width())
                               .arg(smaller.height()));
        return;
    }
    if (form.WholePage().isNull())
        return;
    QGuiApplication::clipboard()->setImage(form.Image1.Bitmap);
    if (MainForm)
        MainForm->Tipp(QStringLiteral("Az egész lap a vágólapon."));
}

} // namespace clipboard
