/*
 * Answers three questions about a PDF: how many pages it has, what its outline says, and what one
 * page looks like. For a page, qpdf first checks whether the content draws a single JPEG that
 * fills the crop box; if so its bytes are handed out undecoded, and if not, poppler opens the same
 * file again and renders it band by band as rows are asked for. PdfShelf keeps each parsed PDF and
 * its page list for later calls and guards them with its mutex, while the poppler work takes a
 * separate, file-wide mutex. Failures of qpdf are turned into KandreloError on the way out.
 */
#include "tools/lib/pdfsource.h"

#include "platform/core/errors.h"

#include <QFile>

// qpdf 11 asks its users to say they no longer use its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace atlas {

namespace {

// How deep an outline may nest before the rest is taken for damage.
constexpr int kMaxOutlineDepth = 64;

// A rendered band holds at most this many bytes.
constexpr qint64 kRenderBandBytes = qint64(32) << 20;

// The page's edges and the image's may differ by this share of the page and
// still count as the image filling the page.
constexpr double kFillTolerance = 0.01;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// An opened, unencrypted PDF. The constructor translates qpdf's exceptions itself, so it can run
// outside Guarded; later calls on get() or Pages() may still throw qpdf's own exceptions and
// belong inside it.
class Pdf {
public:
    explicit Pdf(const QString& path)
    {
        pdf_.setSuppressWarnings(true);
        try {
            pdf_.processFile(QFile::encodeName(path).constData());
        } catch (const QPDFExc& error) {
            // qpdf reports this code when the empty password does not open the file, so the user
            // gets the plain reason instead of a parser message.
            if (error.getErrorCode() == qpdf_e_password)
                throw KandreloError(QStringLiteral("the PDF is encrypted; encrypted PDFs are not taken"));
            throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.getMessageDetail())));
        } catch (const std::exception& error) {
            throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.what())));
        }
        // A PDF with only an owner password opens with the empty password and gets this far
        // without an exception, so encryption has to be asked for separately.
        if (pdf_.isEncrypted())
            throw KandreloError(QStringLiteral("the PDF is encrypted; encrypted PDFs are not taken"));
    }

    QPDF& get() { return pdf_; }

    // Never returns an empty list, so callers can take page 1 for granted. The helpers refer to
    // objects of pdf_ and must not be used after this Pdf is gone.
    std::vector<QPDFPageObjectHelper> Pages()
    {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf_).getAllPages();
        if (pages.empty())
            throw KandreloError(QStringLiteral("the PDF has no page"));
        return pages;
    }

private:
    QPDF pdf_;
};

// Runs work, turning what qpdf throws into a KandreloError.
template <typename Work>
auto Guarded(Work&& work)
{
    try {
        return work();
    } catch (const KandreloError&) {
        // Passes on untouched; the clause below could otherwise catch it too and put "PDF error"
        // before a message that is already complete.
        throw;
    } catch (const std::exception& error) {
        throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.what())));
    }
}

// An affine matrix as PDF writes it: [a b c d e f].
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This matrix applied first, then m (PDF's "m × this" for a cm of this).
    Matrix Then(const Matrix& m) const
    {
        return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

// Reads a content stream for the one case taken as it is: nothing is painted
// but one XObject, drawn once.
class SingleImageFinder : public QPDFObjectHandle::ParserCallbacks {
public:
    // qpdf calls this for each object of the content stream. Operands come before their operator
    // in PDF, so they are collected until an operator arrives, judged with it, and cleared.
    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            operands_.push_back(object);
            // No operator accepted below needs anywhere near this many operands, so a longer run
            // means damage and must not grow the list without end.
            if (operands_.size() > 16)
                Give_up();
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            stack_.push_back(ctm_);
            if (stack_.size() > 64)
                Give_up();
        } else if (op == "Q") {
            // A Q without its q is ignored and leaves the matrix as it is, so one stray restore
            // does not rule the page out.
            if (!stack_.empty()) {
                ctm_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op == "cm") {
            if (operands_.size() != 6)
                Give_up();
            double v[6];
            for (size_t i = 0; i < 6; ++i) {
                if (!operands_[i].isNumber())
                    Give_up();
                v[i] = operands_[i].getNumericValue();
            }
            // The newest cm works on coordinates before the older ones do, hence new.Then(old).
            // Swapping the two would misplace an image that is scaled after a shift.
            ctm_ = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(ctm_);
        } else if (op == "Do") {
            // A second Do ends the search even when it names the same XObject, since one JPEG
            // could no longer stand for the page.
            if (drawn_ || operands_.size() != 1 || !operands_[0].isName())
                Give_up();
            drawn_ = true;
            name_ = operands_[0].getName();
            // The matrix is kept as it is at the moment of drawing; a later Q or cm changes ctm_
            // but not where the image went.
            at_ = ctm_;
        } else if (op != "gs" && op != "w" && op != "J" && op != "j" && op != "M" && op != "d" && op != "ri" &&
                   op != "i") {
            Give_up(); // anything else paints, or sets up painting
        }
        operands_.clear();
    }
    void handleEOF() override {}

    // Both flags are needed: a page that paints nothing is never given up on, yet has no image to
    // take.
    bool single() const { return single_ && drawn_; }
    const std::string& name() const { return name_; }
    const Matrix& at() const { return at_; }

private:
    // Does not return: terminateParsing throws an exception that qpdf's parser catches itself, so
    // parseContents ends normally and the verdict has to be read from single(). The code after a
    // call relies on this, for example when it indexes operands_ after the size check.
    void Give_up()
    {
        single_ = false;
        terminateParsing();
    }

    std::vector<QPDFObjectHandle> operands_;
    std::vector<Matrix> stack_;
    Matrix ctm_;
    Matrix at_;
    bool single_ = true;
    bool drawn_ = false;
    std::string name_;
};

// The raw stream is a JPEG file only when DCT is the sole filter. A chain such as [/FlateDecode
// /DCTDecode] is refused, because its raw bytes would still be deflated.
bool IsOnlyDct(QPDFObjectHandle filter)
{
    if (filter.isName())
        return filter.getName() == "/DCTDecode";
    return filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isName() &&
           filter.getArrayItem(0).getName() == "/DCTDecode";
}

// Accepts colour spaces whose samples can be read as grey, RGB or CMYK directly. Others, such as
// /Indexed or /Separation, give the samples a meaning that is written in the PDF and would be lost
// with the JPEG alone; those pages are rendered. A missing entry also gives false.
bool PlainColours(QPDFObjectHandle space)
{
    if (space.isName())
        return space.getName() == "/DeviceRGB" || space.getName() == "/DeviceGray" || space.getName() == "/DeviceCMYK";
    if (space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isName()) {
        const std::string family = space.getArrayItem(0).getName();
        return family == "/ICCBased" || family == "/CalRGB" || family == "/CalGray";
    }
    return false;
}

// The page's JPEG when it is one DCT image filling it, else nothing.
bool TakeJpeg(QPDFPageObjectHelper& page, PdfPage& out)
{
    // The attribute may be inherited from a parent node of the page tree. Values such as 0, 360 or
    // -360 leave the page upright; at 90 the bare JPEG would come out sideways, so the page is
    // rendered.
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValue() % 360 != 0)
        return false;
    SingleImageFinder finder;
    try {
        page.parseContents(&finder);
    } catch (const std::exception&) {
        return false; // what qpdf cannot parse, poppler may still render
    }
    if (!finder.single())
        return false;
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary())
        return false;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    // The name may also lead to a form XObject, which is a stream as well; the /Subtype check
    // below tells them apart.
    QPDFObjectHandle image = xobjects.getKey(finder.name());
    if (!image.isStream())
        return false;
    QPDFObjectHandle dict = image.getDict();
    // Masks and /Decode change how the image looks but are stored outside the JPEG, so taking the
    // bytes alone would drop their effect.
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !IsOnlyDct(dict.getKey("/Filter")) ||
        dict.hasKey("/SMask") || dict.hasKey("/Mask") || dict.hasKey("/Decode") ||
        (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) || !PlainColours(dict.getKey("/ColorSpace")))
        return false;
    const QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
    const double boxWidth = box.urx - box.llx;
    const double boxHeight = box.ury - box.lly;
    // PDF draws an image into the unit square, so the matrix holds its place directly: left edge
    // e, width a, bottom edge f, height d. On a 595 × 842 point page, [595 0 0 842 0 0] fits
    // exactly, and each vertical edge may be off by 5.95 points, each horizontal one by 8.42.
    const Matrix& m = finder.at();
    const double tolX = kFillTolerance * boxWidth;
    const double tolY = kFillTolerance * boxHeight;
    // Nonzero b or c means rotation or skew, and a negative a or d means mirroring; the JPEG's own
    // pixels show none of these. The box test is written as a negation so that a NaN size fails
    // too.
    if (!(boxWidth > 0 && boxHeight > 0) || std::abs(m.b) > 1e-6 || std::abs(m.c) > 1e-6 || m.a <= 0 || m.d <= 0 ||
        std::abs(m.e - box.llx) > tolX || std::abs(m.e + m.a - box.urx) > tolX || std::abs(m.f - box.lly) > tolY ||
        std::abs(m.f + m.d - box.ury) > tolY)
        return false;
    // Raw data is the stream before any filter is undone, so the JPEG is passed on without being
    // compressed again. It must start with the JPEG marker FF D8.
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    if (!raw || raw->getSize() < 4 || raw->getSize() > size_t(INT32_MAX) || raw->getBuffer()[0] != 0xFF ||
        raw->getBuffer()[1] != 0xD8)
        return false;
    // From here on out is filled in; each refusal above leaves it untouched, which lets the
    // callers go on to render into the same PdfPage.
    out.jpeg = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    if (width.isInteger() && height.isInteger()) {
        // A point is 1/72 inch: 2480 pixels across 595 points give 2480 / 8.264, about 300 dpi.
        // Without integer sizes both values stay 0.
        out.dpiX = double(width.getIntValue()) / (boxWidth / 72.0);
        out.dpiY = double(height.getIntValue()) / (boxHeight / 72.0);
    }
    return true;
}

// poppler keeps state of its own between documents: one render at a time.
std::mutex popplerMutex;

// Replaces poppler's default handler, which writes its complaints about damaged PDFs to stderr.
void Silent(const std::string&, void*) {}

// Rows of one page rendered by poppler. Only one band of pixels is held at a time, and rows come
// out strictly from top to bottom, so a source serves one pass over the page.
class RenderedPage final : public RowSource {
public:
    RenderedPage(const QString& path, int page, int dpi) : dpi_(dpi)
    {
        std::lock_guard lock(popplerMutex);
        poppler::set_debug_error_function(Silent, nullptr);
        document_.reset(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
        if (!document_ || document_->is_locked())
            throw KandreloError(QStringLiteral("poppler cannot open the PDF"));
        if (page < 1 || page > document_->pages())
            throw KandreloError(QStringLiteral("page %1 is past the end: the PDF has %2").arg(page).arg(document_->pages()));
        page_.reset(document_->create_page(page - 1));
        if (!page_)
            throw KandreloError(QStringLiteral("poppler cannot open page %1").arg(page));
        const poppler::rectf box = page_->page_rect(poppler::crop_box);
        // The crop box is given before rotation, while rendering happens after it. For a page
        // turned by a quarter the sides are swapped, or the picture would be cut off on one side
        // and padded on the other.
        double width = box.width();
        double height = box.height();
        if (page_->orientation() == poppler::page::landscape || page_->orientation() == poppler::page::seascape)
            std::swap(width, height);
        // Partial pixels are rounded up so no edge is lost: 595 points at 300 dpi are 2479.17,
        // thus 2480. The small subtraction keeps a whole result that floating point put just
        // above, say 2550.0000000001, from becoming 2551.
        const double w = std::ceil(width * dpi / 72.0 - 1e-6);
        const double h = std::ceil(height * dpi / 72.0 - 1e-6);
        // Checked while still double, before the casts to int, which are undefined for values out
        // of range. The negated form also refuses NaN.
        if (!(w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide))
            throw KandreloError(QStringLiteral("page %1 at %2 dpi would be %3 × %4 pixels; a page is at most %5 on a side")
                                    .arg(page).arg(dpi).arg(w).arg(h).arg(kMaxPageSide));
        facts_.width = int(w);
        facts_.height = int(h);
        facts_.dpiX = dpi;
        facts_.dpiY = dpi;
        // Four bytes a pixel: at 2480 wide a row takes 9920 bytes and a band has 3382 rows, so a
        // page of 3509 rows needs two bands. The clamp keeps at least one row for very wide pages
        // and no more than the page has.
        bandRows_ = int(std::clamp<qint64>(kRenderBandBytes / (4 * qint64(facts_.width)), 1, facts_.height));
    }
    ~RenderedPage() override
    {
        // The members would be destroyed in this order anyway, but outside the lock. The page goes
        // first because it depends on its document.
        std::lock_guard lock(popplerMutex);
        page_.reset();
        document_.reset();
    }

    int BandRows() const override { return bandRows_; }

    // Writes count rows of RGB, three bytes a pixel, and carries on where the last call stopped.
    // Bands are an inner matter: a call may start in one and end in the next. The rows asked for
    // over all calls must not exceed facts_.height.
    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        while (count > 0) {
            // bandFirst_ and bandHave_ start at 0, so the first row wanted triggers the first
            // render.
            if (next_ >= bandFirst_ + bandHave_)
                Render();
            const int row = next_ - bandFirst_;
            // Rows are stepped by poppler's own row length, which may be more than four bytes
            // times the width.
            const auto* in = reinterpret_cast<const unsigned char*>(band_.const_data()) + qsizetype(row) * band_.bytes_per_row();
            for (int x = 0; x < facts_.width; ++x) { // 0xAARRGGBB words, opaque over white paper
                uint32_t word;
                std::memcpy(&word, in + 4 * x, 4);
                out[3 * x] = uchar(word >> 16);
                out[3 * x + 1] = uchar(word >> 8);
                out[3 * x + 2] = uchar(word);
            }
            out += stride;
            ++next_;
            --count;
        }
    }

private:
    void Render()
    {
        std::lock_guard lock(popplerMutex);
        // The last band is cut at the page's bottom: with 3509 rows and bands of 3382 it has 127.
        const int rows = std::min(bandRows_, facts_.height - next_);
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        renderer.set_image_format(poppler::image::format_argb32);
        band_ = renderer.render_page(page_.get(), dpi_, dpi_, 0, next_, facts_.width, rows);
        if (!band_.is_valid() || band_.width() < facts_.width || band_.height() < rows ||
            band_.format() != poppler::image::format_argb32)
            throw KandreloError(QStringLiteral("poppler cannot render the page"));
        // Set only once the band has passed the check, so these two always describe pixels that
        // can be read.
        bandFirst_ = next_;
        bandHave_ = rows;
    }

    int dpi_;
    std::unique_ptr<poppler::document> document_;
    std::unique_ptr<poppler::page> page_;
    poppler::image band_;
    int bandRows_ = 1;
    int bandFirst_ = 0;
    int bandHave_ = 0;
    int next_ = 0;
};

} // namespace

int PdfPageCount(const QString& path)
{
    Pdf pdf(path);
    return Guarded([&] { return int(pdf.Pages().size()); });
}

PdfOutline ReadPdfOutline(const QString& path, int maxItems)
{
    Pdf pdf(path);
    return Guarded([&] {
        PdfOutline outline;
        const std::vector<QPDFPageObjectHelper> pages = pdf.Pages();
        outline.pages = int(pages.size());
        // Object identity to page number, from 1. Outline destinations name the page object, not
        // its number, so this is built once instead of searching the pages for each item.
        std::map<QPDFObjGen, int> pageOf;
        for (size_t i = 0; i < pages.size(); ++i)
            pageOf.emplace(pages[i].getObjectHandle().getObjGen(), int(i) + 1);
        QPDFObjectHandle root = pdf.get().getRoot();
        QPDFObjectHandle outlines = root.getKey("/Outlines");
        if (!outlines.isDictionary())
            return outline;

        // A named destination, looked up in the old /Dests dictionary or the /Names tree.
        auto named = [&](QPDFObjectHandle name) {
            QPDFObjectHandle found;
            if (name.isName()) {
                QPDFObjectHandle dests = root.getKey("/Dests");
                if (dests.isDictionary())
                    found = dests.getKey(name.getName());
            } else if (name.isString()) {
                QPDFObjectHandle names = root.getKey("/Names");
                // The false turns off qpdf's repair of a damaged name tree; the lookup only reads.
                // A name that is not found leaves found unset, and the item then ends up with page
                // 0.
                if (names.isDictionary() && names.getKey("/Dests").isDictionary())
                    QPDFNameTreeObjectHelper(names.getKey("/Dests"), pdf.get(), false).findObject(name.getUTF8Value(), found);
            }
            // A named destination is either the array itself or a dictionary holding it under /D.
            if (found.isDictionary())
                found = found.getKey("/D");
            return found;
        };
        // Gives the page from 1, or 0 when the item leads nowhere in this PDF, such as a heading
        // or a web link. /Dest wins over /A, and names are resolved before the array is looked at.
        // A destination that is there but names a wrong page throws, with the title in the
        // message.
        auto pageOfItem = [&](QPDFObjectHandle item, const QString& title) {
            QPDFObjectHandle dest = item.getKey("/Dest");
            if (dest.isNull()) {
                QPDFObjectHandle action = item.getKey("/A");
                if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                    dest = action.getKey("/D");
            }
            if (dest.isName() || dest.isString())
                dest = named(dest);
            if (!dest.isArray() || dest.getArrayNItems() < 1)
                return 0;
            QPDFObjectHandle target = dest.getArrayItem(0);
            if (target.isInteger()) { // a page number from 0, as some writers give it
                // In a PDF of 10 pages, index 9 gives page 10; index 10 is refused and reported as
                // page 11.
                const long long index = target.getIntValue();
                if (index < 0 || index >= outline.pages)
                    throw KandreloError(QStringLiteral("the outline item “%1” points at page %2, past the end: the PDF has %3")
                                            .arg(title).arg(index + 1).arg(outline.pages));
                return int(index) + 1;
            }
            const auto known = pageOf.find(target.getObjGen());
            // Direct objects have no identity of their own, so a match in the map counts only for
            // an indirect target.
            if (target.isIndirect() && known != pageOf.end())
                return known->second;
            throw KandreloError(QStringLiteral("the outline item “%1” points at a page that is not in the PDF").arg(title));
        };

        std::set<QPDFObjGen> seen;
        // Items in reading order; an item whose siblings or children lead back
        // to an item already read ends the walk there.
        std::function<void(QPDFObjectHandle, int)> walk = [&](QPDFObjectHandle item, int depth) {
            // Siblings are followed by the loop and children by recursion, so a long flat outline
            // costs no stack and kMaxOutlineDepth bounds the recursion.
            while (item.isDictionary()) {
                if (item.isIndirect() && !seen.insert(item.getObjGen()).second) {
                    outline.notes << QStringLiteral("the outline loops back on itself; the items after the loop are left out");
                    return;
                }
                if (depth >= kMaxOutlineDepth) {
                    outline.notes << QStringLiteral("the outline nests deeper than %1 levels; the deeper items are left out").arg(kMaxOutlineDepth);
                    return;
                }
                // Exactly maxItems items are accepted; the error comes when one more is met.
                if (int(outline.items.size()) >= maxItems)
                    throw KandreloError(QStringLiteral("the outline has more than %1 items").arg(maxItems));
                QPDFObjectHandle title = item.getKey("/Title");
                PdfOutlineItem entry;
                entry.depth = depth;
                entry.title = title.isString() ? Text(title.getUTF8Value()) : QString();
                entry.page = pageOfItem(item, entry.title);
                // Stored before its children are walked, which is what puts the items in reading
                // order.
                outline.items.push_back(entry);
                walk(item.getKey("/First"), depth + 1);
                item = item.getKey("/Next");
            }
        };
        walk(outlines.getKey("/First"), 0);
        // The depth note is added once for each branch that is cut off; one is enough for the
        // reader.
        outline.notes.removeDuplicates();
        return outline;
    });
}

// A parsed PDF with its page list. The order of the members matters: pages is read from pdf, so
// pdf must be built first and destroyed last.
struct PdfShelf::Open {
    explicit Open(const QString& path) : pdf(path), pages(Guarded([&] { return pdf.Pages(); })) {}
    Pdf pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

PdfShelf::PdfShelf() = default;
PdfShelf::~PdfShelf() = default;

PdfPage PdfShelf::OpenPage(const QString& path, int page, int dpi)
{
    PdfPage out;
    {
        // Held through TakeJpeg as well, since reading a stream uses the shared QPDF object, which
        // must not be used by two threads at once. It is released before rendering, which opens
        // its own document.
        std::lock_guard lock(mutex_);
        std::unique_ptr<Open>& open = open_[path];
        if (!open)
            open = std::make_unique<Open>(path); // a PDF that cannot be opened is tried again, and refused again
        if (page < 1 || page > int(open->pages.size()))
            throw KandreloError(QStringLiteral("page %1 is past the end: the PDF has %2").arg(page).arg(open->pages.size()));
        if (Guarded([&] { return TakeJpeg(open->pages[size_t(page - 1)], out); }))
            return out;
    }
    out.rendered = std::make_unique<RenderedPage>(path, page, dpi);
    return out;
}

PdfPage OpenPdfPage(const QString& path, int page, int dpi)
{
    PdfPage out;
    {
        Pdf pdf(path);
        const bool taken = Guarded([&] {
            std::vector<QPDFPageObjectHelper> pages = pdf.Pages();
            if (page < 1 || page > int(pages.size()))
                throw KandreloError(QStringLiteral("page %1 is past the end: the PDF has %2").arg(page).arg(pages.size()));
            return TakeJpeg(pages[size_t(page - 1)], out);
        });
        if (taken)
            return out;
    }
    // Reached with the Pdf already closed, so qpdf's and poppler's copies of the structure are not
    // in memory together.
    out.rendered = std::make_unique<RenderedPage>(path, page, dpi);
    return out;
}

} // namespace atlas
