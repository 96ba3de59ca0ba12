#include "tools/lib/pdfsource.h"

#include "platform/core/errors.h"
#include "tools/lib/jp2decode.h"

#include <QFile>

// qpdf 11 asks its users to say they no longer use its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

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

class Pdf {
public:
    explicit Pdf(const QString& path)
    {
        pdf_.setSuppressWarnings(true);
        try { // qpdf tries the empty user password, as PDF readers do
            pdf_.processFile(QFile::encodeName(path).constData());
        } catch (const QPDFExc& error) {
            if (error.getErrorCode() == qpdf_e_password)
                throw KandreloError(QStringLiteral("the PDF is encrypted with a user password; only encrypted PDFs "
                                                   "that open without one are taken"));
            throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.getMessageDetail())));
        } catch (const std::exception& error) {
            throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.what())));
        }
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
        throw;
    } catch (const QPDFExc& error) { // its what() names the file, which the caller names already
        throw KandreloError(QStringLiteral("PDF error: %1").arg(Text(error.getMessageDetail())));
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

// Collects a stream's decoded bytes, refusing more than a limit: a content
// stream that inflates without end is no page of a scan.
class BoundedPipeline final : public Pipeline {
public:
    BoundedPipeline(qint64 limit) : Pipeline("bounded", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t length) override
    {
        if (qint64(bytes_.size()) + qint64(length) > limit_) {
            over_ = true;
            throw std::runtime_error("content stream past its limit");
        }
        bytes_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

    std::string bytes_;
    bool over_ = false;

private:
    qint64 limit_;
};

// The decoded bytes of a content stream (or of an array of them), at most limit.
std::string BoundedData(QPDFObjectHandle streams, qint64 limit, bool& over)
{
    std::string all;
    std::vector<QPDFObjectHandle> parts = streams.isArray() ? streams.getArrayAsVector() : std::vector<QPDFObjectHandle>{streams};
    for (QPDFObjectHandle& part : parts) {
        if (!part.isStream())
            continue;
        BoundedPipeline pipe(limit - qint64(all.size()));
        try {
            part.pipeStreamData(&pipe, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
        }
        if (pipe.over_) {
            over = true;
            return {};
        }
        all += pipe.bytes_;
        all += '\n';
    }
    return all;
}

// What a page's content paints, read for the one case taken at the image's
// own size: nothing visible but one image XObject, drawn once. Invisible text
// (render mode 3 or 7), clipping paths, paths ended without painting, colours,
// marked content and forms holding only such things may lie beside it.
class PageScanner : public QPDFObjectHandle::ParserCallbacks {
public:
    PageScanner(QPDF& pdf, qint64 limit) : pdf_(pdf), limit_(limit) {}

    // Reads content with resources, at matrix; false once it is not one image.
    bool Scan(QPDFObjectHandle content, QPDFObjectHandle resources, const Matrix& at)
    {
        if (++forms_ > 16)
            return single_ = false;
        bool over = false;
        const std::string data = BoundedData(content, limit_, over);
        if (over) {
            tooLarge_ = true;
            return single_ = false;
        }
        Frame frame{resources, at, {}, 0};
        frames_.push_back(frame);
        try {
            QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf_, data), this);
        } catch (const std::exception&) {
            single_ = false; // what qpdf cannot parse, poppler may still render
        }
        frames_.pop_back();
        return single_;
    }

    void handleObject(QPDFObjectHandle object) override
    {
        if (!single_)
            return;
        if (!object.isOperator()) {
            operands_.push_back(object);
            if (operands_.size() > 64)
                Give_up();
            return;
        }
        Operator(object.getOperatorValue());
        operands_.clear();
    }
    void handleEOF() override {}

    bool single() { return single_ && image_.isStream(); }
    bool text() const { return text_; }
    bool tooLarge() const { return tooLarge_; }
    QPDFObjectHandle image() const { return image_; }
    const Matrix& at() const { return at_; }

private:
    struct State {
        Matrix ctm;
        int render = 0; // text render mode
    };
    struct Frame {
        QPDFObjectHandle resources;
        Matrix base;
        std::vector<State> stack;
        int depth = 0;
    };

    // Does not return: terminateParsing throws an exception that qpdf's parser catches itself, so
    // parseContents ends normally and the verdict has to be read from single(). The code after a
    // call relies on this, for example when it indexes operands_ after the size check.
    void Give_up()
    {
        single_ = false;
        terminateParsing();
    }

    State& state()
    {
        Frame& frame = frames_.back();
        if (frame.stack.empty())
            frame.stack.push_back({frame.base, 0});
        return frame.stack.back();
    }

    void Operator(const std::string& op)
    {
        static const std::set<std::string> settings = {
            "w", "J", "j", "M", "d", "ri", "i", "gs", "g", "G", "rg", "RG", "k", "K", "cs", "CS", "sc", "SC", "scn", "SCN",
            // path construction, and the end of a path without painting
            "m", "l", "c", "v", "y", "h", "re", "W", "W*", "n",
            // text, shown or not as its render mode says
            "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Ts", "Td", "TD", "Tm", "T*",
            // marked content and compatibility sections
            "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX"};
        if (op == "q") {
            State copy = state();
            frames_.back().stack.push_back(copy);
            if (frames_.back().stack.size() > 256)
                Give_up();
        } else if (op == "Q") {
            if (frames_.back().stack.size() > 1)
                frames_.back().stack.pop_back();
        } else if (op == "cm") {
            double v[6];
            if (!Numbers(v, 6))
                return Give_up();
            state().ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(state().ctm);
        } else if (op == "Tr") {
            double mode = 0;
            if (!Numbers(&mode, 1))
                return Give_up();
            state().render = int(mode);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            if (state().render != 3 && state().render != 7)
                return Give_up(); // visible text
            text_ = true;
        } else if (op == "Do") {
            Draw();
        } else if (!settings.count(op)) {
            Give_up(); // anything else paints, or is not understood
        }
    }

    bool Numbers(double* out, size_t count)
    {
        if (operands_.size() != count)
            return false;
        for (size_t i = 0; i < count; ++i) {
            if (!operands_[i].isNumber())
                return false;
            out[i] = operands_[i].getNumericValue();
        }
        return true;
    }

    void Draw()
    {
        if (operands_.size() != 1 || !operands_[0].isName())
            return Give_up();
        QPDFObjectHandle resources = frames_.back().resources;
        QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        QPDFObjectHandle object = xobjects.isDictionary() ? xobjects.getKey(operands_[0].getName()) : QPDFObjectHandle::newNull();
        if (!object.isStream())
            return Give_up();
        QPDFObjectHandle dict = object.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
            if (image_.isStream())
                return Give_up(); // a second image
            image_ = object;
            at_ = state().ctm;
            return;
        }
        if (!dict.getKey("/Subtype").isNameAndEquals("/Form") || frames_.size() > 8)
            return Give_up();
        Matrix matrix;
        QPDFObjectHandle m = dict.getKey("/Matrix");
        if (m.isArray() && m.getArrayNItems() == 6) {
            double v[6];
            for (int i = 0; i < 6; ++i) {
                if (!m.getArrayItem(i).isNumber())
                    return Give_up();
                v[i] = m.getArrayItem(i).getNumericValue();
            }
            matrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        QPDFObjectHandle formResources = dict.getKey("/Resources");
        PageScanner inner(pdf_, limit_);
        inner.forms_ = forms_;
        inner.image_ = image_; // a second image in the form gives up there
        if (!inner.Scan(object, formResources.isDictionary() ? formResources : resources, matrix.Then(state().ctm))) {
            tooLarge_ = tooLarge_ || inner.tooLarge_;
            return Give_up();
        }
        forms_ = inner.forms_;
        text_ = text_ || inner.text_;
        if (inner.image_.isStream() && !image_.isStream()) {
            image_ = inner.image_;
            at_ = inner.at_;
        }
    }

    QPDF& pdf_;
    qint64 limit_;
    std::vector<QPDFObjectHandle> operands_;
    std::vector<Frame> frames_;
    QPDFObjectHandle image_;
    Matrix at_;
    bool single_ = true;
    bool text_ = false;
    bool tooLarge_ = false;
    int forms_ = 0;
};

std::string LastFilter(QPDFObjectHandle filter, int& count)
{
    count = 0;
    if (filter.isName()) {
        count = 1;
        return filter.getName();
    }
    if (filter.isArray()) {
        count = filter.getArrayNItems();
        if (count > 0 && filter.getArrayItem(count - 1).isName())
            return filter.getArrayItem(count - 1).getName();
    }
    return {};
}

// A colour space that the image's own samples describe as they are.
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

bool GreyColours(QPDFObjectHandle space)
{
    if (space.isName())
        return space.getName() == "/DeviceGray" || space.getName() == "/CalGray";
    if (space.isArray() && space.getArrayNItems() >= 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        QPDFObjectHandle n = space.getArrayItem(1).isStream() ? space.getArrayItem(1).getDict().getKey("/N")
                                                              : QPDFObjectHandle::newNull();
        return n.isInteger() && n.getIntValue() == 1;
    }
    return space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isNameAndEquals("/CalGray");
}

bool IsTrue(QPDFObjectHandle value)
{
    return value.isBool() && value.getBoolValue();
}

// Annotations a printer shows: the print flag set, not hidden, with an appearance.
int PrintableAnnotations(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray())
        return 0;
    int count = 0;
    for (int i = 0; i < annots.getArrayNItems() && i < 100000; ++i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary() || annot.getKey("/Subtype").isNameAndEquals("/Popup"))
            continue;
        QPDFObjectHandle flags = annot.getKey("/F");
        const long long f = flags.isInteger() ? flags.getIntValue() : 0;
        if ((f & 4) && !(f & 2) && annot.getKey("/AP").isDictionary())
            ++count;
    }
    return count;
}

// The bytes of the bitmaps a JBIG2 stream's segments declare, which poppler
// makes whole however small the PDF says the image is: the page's (from its
// page information) and the largest region's.
qint64 Jbig2Bitmaps(const std::shared_ptr<Buffer>& data)
{
    if (!data)
        return 0;
    const unsigned char* bytes = data->getBuffer();
    const size_t size = data->getSize();
    size_t at = 0;
    auto be = [&](size_t from, int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | (from + size_t(i) < size ? bytes[from + size_t(i)] : 0);
        return value;
    };
    qint64 page = 0;
    qint64 region = 0;
    for (int segment = 0; segment < 256 && at + 11 <= size; ++segment) {
        const quint64 number = be(at, 4);
        const int flags = bytes[at + 4];
        at += 5;
        quint64 referred = bytes[at] >> 5;
        if (referred == 7) { // the long form: a count, then a bit of retention for each and the segment itself
            referred = be(at, 4) & 0x1FFFFFFF;
            at += 4 + size_t((referred + 8) / 8);
        } else {
            at += 1;
        }
        at += size_t(referred) * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
        at += (flags & 0x40) ? 4 : 1;
        const quint64 length = be(at, 4);
        at += 4;
        const int type = flags & 0x3F;
        const qint64 pixels = qint64(std::min<quint64>(be(at, 4), 1u << 31)) * qint64(std::min<quint64>(be(at + 4, 4), 1u << 31));
        if (type == 48)
            page = std::max(page, pixels);
        else if (type == 4 || type == 6 || type == 7 || type == 20 || type == 22 || type == 23 || type == 36 || type == 38 ||
                 type == 39 || type == 40 || type == 42 || type == 43)
            region = std::max(region, pixels);
        if (length == 0xFFFFFFFF || length > size)
            break; // the data's end is found only by decoding it
        at += size_t(length);
    }
    return page / 8 + region / 8;
}

// The memory poppler takes to draw the images a page's resources hold, at the
// least: a JBIG2 image is decoded whole (page and region), a JPX image as a
// 32-bit number a sample. Other images are read row by row.
qint64 DeclaredImageMemory(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>& seen)
{
    if (!resources.isDictionary() || depth > 8)
        return 0;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return 0;
    qint64 most = 0;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle object = xobjects.getKey(key);
        if (!object.isStream() || (object.isIndirect() && !seen.insert(object.getObjGen()).second))
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
            most = std::max(most, DeclaredImageMemory(dict.getKey("/Resources"), depth + 1, seen));
            continue;
        }
        QPDFObjectHandle width = dict.getKey("/Width");
        QPDFObjectHandle height = dict.getKey("/Height");
        if (!width.isInteger() || !height.isInteger())
            continue;
        const qint64 pixels = std::clamp<qint64>(width.getIntValue(), 0, INT32_MAX) * std::clamp<qint64>(height.getIntValue(), 0, INT32_MAX);
        int filters = 0;
        const std::string filter = LastFilter(dict.getKey("/Filter"), filters);
        if (filter == "/JBIG2Decode") {
            qint64 bitmaps = 2 * (pixels / 8);
            if (filters == 1) {
                bitmaps = std::max(bitmaps, Jbig2Bitmaps(object.getRawStreamData()));
                QPDFObjectHandle parms = dict.getKey("/DecodeParms");
                if (parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream())
                    bitmaps = std::max(bitmaps, Jbig2Bitmaps(parms.getKey("/JBIG2Globals").getRawStreamData()));
            }
            most = std::max(most, bitmaps);
        }
        else if (filter == "/JPXDecode")
            most = std::max(most, 4 * 4 * pixels);
    }
    return most;
}

// poppler's rendering and text, each page in a child process of its own:
// what poppler takes (memory, time) is bounded by the kernel and a page that
// goes past its limits is ended, which a library call cannot be; and every
// page starts from the same state, whatever the other pages did before it.
struct ChildJob {
    std::string path;
    int page = 1;
    bool autoDpi = true; // render at dpi on both axes; otherwise at xres × yres
    int dpi = 300;
    double xres = 0;
    double yres = 0;
    bool rows = true;  // render the page
    bool words = true; // read its text layer
    bool grey = false; // rows of one sample
    SourceLimits limits;
};

// A message from the child: a tag byte, a 64-bit length and that many bytes.
enum Tag : char { kFacts = 'F', kWords = 'W', kRows = 'R', kDone = 'D', kError = 'E', kNoMemory = 'M', kTime = 'T' };

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool Send(int fd, Tag tag, const void* data, quint64 size)
{
    char head[9];
    head[0] = tag;
    std::memcpy(head + 1, &size, 8);
    return WriteAll(fd, head, 9) && WriteAll(fd, data, size_t(size));
}

// Replaces poppler's default handler, which writes its complaints about damaged PDFs to stderr.
void Silent(const std::string&, void*) {}

// The child's end of its pipe, for the handlers below.
int childFd = -1;

// A child past its limits says so before it ends: poppler aborts when memory
// runs out, the kernel stops it with SIGXCPU when its processor time is spent.
// Its messages are written whole between poppler's calls, so the tag lands
// at a message's start.
void OnChildLimit(int signal)
{
    char head[9] = {signal == SIGXCPU ? char(kTime) : char(kNoMemory), 0, 0, 0, 0, 0, 0, 0, 0};
    [[maybe_unused]] const ssize_t written = ::write(childFd, head, sizeof head);
    _exit(1);
}

void OnChildNoMemory()
{
    OnChildLimit(SIGABRT);
}

// The child's work; it ends the process.
[[noreturn]] void RunChild(const ChildJob& job, int fd)
{
    int status = 0;
    childFd = fd;
    std::signal(SIGABRT, OnChildLimit);
    std::signal(SIGXCPU, OnChildLimit);
    std::set_new_handler(OnChildNoMemory);
    try {
        poppler::set_debug_error_function(Silent, nullptr);
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(job.path));
        if (!document || document->is_locked())
            throw std::runtime_error("poppler cannot open the PDF");
        if (job.page < 1 || job.page > document->pages())
            throw std::runtime_error("page " + std::to_string(job.page) + " is past the end: the PDF has " +
                                     std::to_string(document->pages()));
        std::unique_ptr<poppler::page> page(document->create_page(job.page - 1));
        if (!page)
            throw std::runtime_error("poppler cannot open page " + std::to_string(job.page));
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        double width = box.width();
        double height = box.height();
        if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
            std::swap(width, height);
        const double xres = job.autoDpi ? job.dpi : job.xres;
        const double yres = job.autoDpi ? job.dpi : job.yres;
        const double w = std::ceil(width * xres / 72.0 - 1e-6);
        const double h = std::ceil(height * yres / 72.0 - 1e-6);
        if (!(w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide)) {
            char text[200];
            std::snprintf(text, sizeof text, "page %d at %d dpi would be %.0f × %.0f pixels; a page is at most %d on a side",
                          job.page, job.dpi, w, h, kMaxPageSide);
            throw std::runtime_error(text);
        }
        const qint32 facts[2] = {qint32(w), qint32(h)};
        if (!Send(fd, kFacts, facts, sizeof facts))
            _exit(0);
        if (job.words) {
            std::string words;
            for (const poppler::text_box& box : page->text_list()) {
                const poppler::byte_array utf8 = box.text().to_utf8();
                const poppler::rectf r = box.bbox();
                const double edges[4] = {r.left() * xres / 72.0, r.top() * yres / 72.0, r.width() * xres / 72.0,
                                         r.height() * yres / 72.0};
                const quint32 length = quint32(utf8.size());
                words.append(reinterpret_cast<const char*>(&length), 4);
                words.append(utf8.data(), utf8.size());
                words.append(reinterpret_cast<const char*>(edges), sizeof edges);
            }
            if (!Send(fd, kWords, words.data(), words.size()))
                _exit(0);
        }
        if (job.rows) {
            const int channels = job.grey ? 1 : 3;
            const int bandRows = int(std::clamp<qint64>(kRenderBandBytes / (4 * qint64(w)), 1, qint64(h)));
            std::vector<unsigned char> out;
            poppler::page_renderer renderer;
            renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
            renderer.set_image_format(poppler::image::format_argb32);
            for (int y = 0; y < int(h); y += bandRows) {
                const int rows = std::min(bandRows, int(h) - y);
                const poppler::image band = renderer.render_page(page.get(), xres, yres, 0, y, int(w), rows);
                if (!band.is_valid() || band.width() < int(w) || band.height() < rows ||
                    band.format() != poppler::image::format_argb32)
                    throw std::runtime_error("poppler cannot render the page");
                out.resize(size_t(w) * size_t(rows) * size_t(channels));
                for (int r = 0; r < rows; ++r) {
                    const auto* in = reinterpret_cast<const unsigned char*>(band.const_data()) + qsizetype(r) * band.bytes_per_row();
                    unsigned char* to = out.data() + size_t(r) * size_t(w) * size_t(channels);
                    for (int x = 0; x < int(w); ++x) { // 0xAARRGGBB words, opaque over white paper
                        uint32_t word;
                        std::memcpy(&word, in + 4 * x, 4);
                        if (channels == 1) {
                            to[x] = uchar(word >> 8);
                        } else {
                            to[3 * x] = uchar(word >> 16);
                            to[3 * x + 1] = uchar(word >> 8);
                            to[3 * x + 2] = uchar(word);
                        }
                    }
                }
                if (!Send(fd, kRows, out.data(), out.size()))
                    _exit(0);
            }
        }
        Send(fd, kDone, nullptr, 0);
    } catch (const std::bad_alloc&) {
        Send(fd, kNoMemory, nullptr, 0);
        status = 1;
    } catch (const std::exception& error) {
        Send(fd, kError, error.what(), std::strlen(error.what()));
        status = 1;
    }
    _exit(status);
}

// poppler's global state (its settings, its encodings, fontconfig's list of
// fonts) made once in this process, before the first page's child starts:
// each child would otherwise spend longer making it than reading its page.
// What the children then do to it is theirs alone, so that every page still
// starts from the same state, whatever pages went before it.
void WarmPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function(Silent, nullptr);
        static const std::string pdf = [] {
            const std::string content = "BT /F1 12 Tf 10 10 Td (Kandrelo) Tj ET";
            std::vector<std::string> objects = {
                "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
            std::string out = "%PDF-1.4\n";
            std::vector<size_t> offsets;
            for (size_t i = 0; i < objects.size(); ++i) {
                offsets.push_back(out.size());
                out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
            }
            const size_t xref = out.size();
            out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
            for (size_t offset : offsets) {
                char line[32];
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
                out += line;
            }
            return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
                   std::to_string(xref) + "\n%%EOF\n";
        }();
        // Kept for the whole run: poppler's global state lives as long as a document does.
        static const std::unique_ptr<poppler::document> kept(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
        if (!kept)
            return;
        const std::unique_ptr<poppler::page> page(kept->create_page(0));
        if (!page)
            return;
        page->text_list();
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        renderer.render_page(page.get(), 72, 72);
    });
}

// The bytes of memory this process has mapped.
qint64 MappedBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * qint64(::sysconf(_SC_PAGESIZE));
}

// The process that starts the pages' children: forked once, while this
// process is small, it forks a child a page. A child forked from the build
// itself would copy the build's memory map, and every page the build's
// threads then write would be copied again; and each child starts from the
// same state, the zygote's, whatever the build does beside it.
class Zygote {
public:
    static Zygote& Get()
    {
        static Zygote zygote;
        return zygote;
    }

    // Starts a child doing job, writing to fd; its process id.
    pid_t Start(const ChildJob& job, int fd)
    {
        std::lock_guard lock(mutex_);
        if (socket_ < 0)
            throw KandreloError(QStringLiteral("cannot start the page's rendering: %1").arg(failure_));
        std::string request(sizeof(Request), '\0');
        Request head{job.page, job.autoDpi, job.dpi, job.xres, job.yres, job.rows, job.words, job.grey,
                     job.limits.memoryBytes, job.limits.seconds};
        std::memcpy(request.data(), &head, sizeof head);
        request += job.path;
        iovec part{request.data(), request.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
        pid_t pid = -1;
        if (::sendmsg(socket_, &message, MSG_NOSIGNAL) != ssize_t(request.size()) ||
            ::recv(socket_, &pid, sizeof pid, 0) != ssize_t(sizeof pid) || pid <= 0)
            throw KandreloError(QStringLiteral("cannot start the page's rendering"));
        return pid;
    }

private:
    struct Request {
        int page;
        bool autoDpi;
        int dpi;
        double xres;
        double yres;
        bool rows;
        bool words;
        bool grey;
        qint64 memoryBytes;
        int seconds;
    };

    Zygote()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            failure_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            Serve(ends[1]);
        }
        ::close(ends[1]);
        if (pid < 0) {
            failure_ = QString::fromLocal8Bit(std::strerror(errno));
            ::close(ends[0]);
            return;
        }
        socket_ = ends[0]; // the zygote ends when this end closes, with this process
    }

    // The zygote's loop: a child for every request, until the build's end closes.
    [[noreturn]] static void Serve(int socket)
    {
        ::close_range(3, socket - 1, 0);
        ::close_range(socket + 1, ~0u, 0);
        std::signal(SIGCHLD, SIG_IGN); // children are collected as they end
        std::signal(SIGPIPE, SIG_IGN);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) { // poppler's complaints are not the tool's
            ::dup2(null, 2);
            ::close(null);
        }
        WarmPoppler();
        std::vector<char> buffer(sizeof(Request) + 65536);
        for (;;) {
            iovec part{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(socket, &message, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                _exit(0);
            int fd = -1;
            const cmsghdr* rights = CMSG_FIRSTHDR(&message);
            if (rights && rights->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
            pid_t pid = -1;
            if (fd >= 0 && got >= ssize_t(sizeof(Request))) {
                Request head;
                std::memcpy(&head, buffer.data(), sizeof head);
                ChildJob job;
                job.page = head.page;
                job.autoDpi = head.autoDpi;
                job.dpi = head.dpi;
                job.xres = head.xres;
                job.yres = head.yres;
                job.rows = head.rows;
                job.words = head.words;
                job.grey = head.grey;
                job.limits.memoryBytes = head.memoryBytes;
                job.limits.seconds = head.seconds;
                job.path.assign(buffer.data() + sizeof head, size_t(got) - sizeof head);
                pid = ::fork();
                if (pid == 0) {
                    ::close(socket);
                    std::signal(SIGCHLD, SIG_DFL);
                    std::signal(SIGPIPE, SIG_DFL);
                    const qint64 allowed = MappedBytes() + job.limits.memoryBytes + 3 * kRenderBandBytes;
                    const rlimit memory{rlim_t(allowed), rlim_t(allowed)};
                    ::setrlimit(RLIMIT_AS, &memory);
                    const rlimit cpu{rlim_t(job.limits.seconds) + 2, rlim_t(job.limits.seconds) + 3};
                    ::setrlimit(RLIMIT_CPU, &cpu);
                    RunChild(job, fd);
                }
            }
            if (fd >= 0)
                ::close(fd);
            ::send(socket, &pid, sizeof pid, MSG_NOSIGNAL);
        }
    }

    std::mutex mutex_;
    int socket_ = -1;
    QString failure_;
};

} // namespace

void PreparePdfRendering()
{
    Zygote::Get();
}

namespace {

// One page in a child process: its size, its words and, read as they come,
// its rows.
class ChildPage final : public RowSource {
public:
    ChildPage(const ChildJob& job)
        : limits_(job.limits), end_(std::chrono::steady_clock::now() + std::chrono::seconds(job.limits.seconds)),
          channels_(job.grey ? 1 : 3)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw KandreloError(QStringLiteral("cannot start the page's rendering: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        try {
            pid_ = Zygote::Get().Start(job, fds[1]);
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw;
        }
        ::close(fds[1]);
        fd_ = fds[0];
        try {
            const QByteArray facts = Expect(kFacts);
            qint32 size[2] = {0, 0};
            if (facts.size() == sizeof size)
                std::memcpy(size, facts.constData(), sizeof size);
            facts_.width = size[0];
            facts_.height = size[1];
            if (facts_.width < 1 || facts_.height < 1 || facts_.width > kMaxPageSide || facts_.height > kMaxPageSide)
                throw KandreloError(QStringLiteral("poppler cannot render the page"));
            facts_.grey = job.grey;
            facts_.dpiX = job.autoDpi ? job.dpi : 0;
            facts_.dpiY = job.autoDpi ? job.dpi : 0;
            bandRows_ = int(std::clamp<qint64>(kRenderBandBytes / (4 * qint64(facts_.width)), 1, facts_.height));
            if (job.words)
                ReadWords(Expect(kWords));
            if (!job.rows)
                Expect(kDone);
        } catch (...) {
            End();
            throw;
        }
    }
    ~ChildPage() override { End(); }

    std::vector<PageWord> words;

    int BandRows() const override { return bandRows_; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        const qsizetype rowBytes = qsizetype(facts_.width) * channels_;
        while (count > 0) {
            if (at_ >= band_.size()) {
                band_ = Expect(kRows);
                at_ = 0;
                if (band_.size() == 0 || band_.size() % rowBytes != 0)
                    throw KandreloError(QStringLiteral("poppler cannot render the page"));
            }
            std::memcpy(out, band_.constData() + at_, size_t(rowBytes));
            at_ += rowBytes;
            out += stride;
            --count;
        }
    }

private:
    // Ends the child, if it still runs (the zygote, its parent, collects it).
    void End()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        pid_ = -1;
    }

    // Waits for a message of kind tag; what else comes is the page's refusal.
    QByteArray Expect(Tag tag)
    {
        char head[9];
        Read(head, 9);
        quint64 size = 0;
        std::memcpy(&size, head + 1, 8);
        if (size > quint64(kRenderBandBytes) + (quint64(1) << 30))
            Died();
        QByteArray body(qsizetype(size), Qt::Uninitialized);
        Read(body.data(), size_t(size));
        if (head[0] == tag)
            return body;
        if (head[0] == kError)
            throw KandreloError(QString::fromUtf8(body));
        if (head[0] == kNoMemory)
            RefuseLimit();
        if (head[0] == kTime)
            RefuseTime();
        Died();
    }

    [[noreturn]] void RefuseTime()
    {
        End();
        throw KandreloError(QStringLiteral("reading the page took longer than its limit of %1 s (--limit-time)").arg(limits_.seconds));
    }

    [[noreturn]] void RefuseLimit()
    {
        End();
        throw KandreloError(QStringLiteral("reading the page took more memory than its limit of %1 MiB (--limit-memory)")
                                .arg(limits_.memoryBytes >> 20));
    }

    // The child ended without a word: by a fault of poppler's.
    [[noreturn]] void Died()
    {
        End();
        throw KandreloError(QStringLiteral("poppler failed on the page"));
    }

    void Read(char* into, size_t size)
    {
        while (size > 0) {
            pollfd wait{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                RefuseTime();
            const int ready = ::poll(&wait, 1, int(std::min<qint64>(left, 1000)));
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(fd_, into, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Died();
            into += n;
            size -= size_t(n);
        }
    }

    void ReadWords(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at + 4 <= bytes.size()) {
            quint32 length = 0;
            std::memcpy(&length, bytes.constData() + at, 4);
            at += 4;
            if (qint64(length) + 32 > bytes.size() - at)
                break;
            PageWord word;
            word.confidence = 100; // a text layer's words are sure
            word.text = QString::fromUtf8(bytes.constData() + at, qsizetype(length));
            at += length;
            double edges[4];
            std::memcpy(edges, bytes.constData() + at, sizeof edges);
            at += sizeof edges;
            word.box = QRectF(edges[0], edges[1], edges[2], edges[3]).toRect();
            words.push_back(word);
        }
    }

    SourceLimits limits_;
    std::chrono::steady_clock::time_point end_;
    int channels_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int bandRows_ = 1;
    QByteArray band_;
    qsizetype at_ = 0;
};

// What one page is: its scan and what follows from it.
struct PagePlan {
    enum Kind { Render, Jpeg, Jpx, OwnSize } kind = Render;
    QByteArray raw;      // the image's stream as stored (Jpeg, Jpx)
    double dpiX = 0;     // the image's density on the page
    double dpiY = 0;
    double xres = 0;     // the resolution that renders the image pixel for pixel (OwnSize)
    double yres = 0;
    bool grey = false;
    bool text = false;   // the page has a text layer
    int annotations = 0; // printable ones
};

QPDFObjectHandle::Rectangle Intersection(QPDFObjectHandle::Rectangle a, QPDFObjectHandle::Rectangle b)
{
    return {std::max(a.llx, b.llx), std::max(a.lly, b.lly), std::min(a.urx, b.urx), std::min(a.ury, b.ury)};
}

QPDFObjectHandle::Rectangle Normal(QPDFObjectHandle::Rectangle r)
{
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

PagePlan PlanImage(QPDF& pdf, QPDFPageObjectHelper& page, const SourceLimits& limits)
{
    PagePlan plan;
    plan.annotations = PrintableAnnotations(page);

    PageScanner scanner(pdf, std::min<qint64>(limits.memoryBytes, qint64(256) << 20));
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    scanner.Scan(page.getObjectHandle().getKey("/Contents"), resources, Matrix{});
    if (scanner.tooLarge())
        throw KandreloError(QStringLiteral("the page's content is larger than %1 MiB")
                                .arg(std::min<qint64>(limits.memoryBytes, qint64(256) << 20) >> 20));
    plan.text = scanner.text();
    if (!scanner.single()) {
        plan.text = true; // whatever text the page shows is read too
        return plan;
    }

    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const int turn = rotate.isInteger() ? int(((rotate.getIntValue() % 360) + 360) % 360) : 0;
    const QPDFObjectHandle::Rectangle media = Normal(page.getMediaBox().getArrayAsRectangle());
    const QPDFObjectHandle::Rectangle box = Intersection(Normal(page.getCropBox().getArrayAsRectangle()), media);
    const double boxWidth = box.urx - box.llx;
    const double boxHeight = box.ury - box.lly;
    const Matrix& m = scanner.at();
    const double tolX = kFillTolerance * boxWidth;
    const double tolY = kFillTolerance * boxHeight;
    if (turn % 90 != 0 || !(boxWidth > 0 && boxHeight > 0) || std::abs(m.b) > 1e-6 || std::abs(m.c) > 1e-6 || m.a <= 0 ||
        m.d <= 0 || std::abs(m.e - box.llx) > tolX || std::abs(m.e + m.a - box.urx) > tolX ||
        std::abs(m.f - box.lly) > tolY || std::abs(m.f + m.d - box.ury) > tolY)
        return plan;
    QPDFObjectHandle image = scanner.image();
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger() || width.getIntValue() < 1 || height.getIntValue() < 1 ||
        width.getIntValue() > kMaxPageSide || height.getIntValue() > kMaxPageSide)
        return plan;
    const int w = int(width.getIntValue());
    const int h = int(height.getIntValue());
    plan.dpiX = w / (m.a / 72.0);
    plan.dpiY = h / (m.d / 72.0);
    // Rendered so that the page's box is the image's pixels; a page turned by
    // a quarter has the image's columns down the page.
    // A hair less than exact: poppler sizes an image by the ceiling of its
    // edges, and an edge a rounding error past a whole pixel gives the image
    // one column more, resampled.
    plan.xres = w * 72.0 / boxWidth * (1 - 1e-6);
    plan.yres = h * 72.0 / boxHeight * (1 - 1e-6);
    if (turn == 90 || turn == 270) {
        std::swap(plan.xres, plan.yres);
        std::swap(plan.dpiX, plan.dpiY);
    }
    const bool mask = IsTrue(dict.getKey("/ImageMask"));
    plan.grey = (mask || GreyColours(dict.getKey("/ColorSpace"))) && plan.annotations == 0;
    plan.kind = PagePlan::OwnSize;

    int filters = 0;
    const std::string filter = LastFilter(dict.getKey("/Filter"), filters);
    const bool plain = !mask && !dict.hasKey("/SMask") && !dict.hasKey("/Mask") && !dict.hasKey("/Decode") &&
                       !dict.hasKey("/SMaskInData") && turn == 0 && plan.annotations == 0 && filters == 1;
    if (!plain)
        return plan;
    if (filter == "/DCTDecode" && PlainColours(dict.getKey("/ColorSpace"))) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        if (raw && raw->getSize() >= 4 && raw->getSize() <= size_t(INT32_MAX) && raw->getBuffer()[0] == 0xFF &&
            raw->getBuffer()[1] == 0xD8) {
            plan.kind = PagePlan::Jpeg;
            plan.raw = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
        }
    } else if (filter == "/JPXDecode" && (dict.getKey("/ColorSpace").isNull() || PlainColours(dict.getKey("/ColorSpace")))) {
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        if (raw && raw->getSize() >= 4 && raw->getSize() <= size_t(INT32_MAX)) {
            plan.kind = PagePlan::Jpx;
            plan.raw = QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
        }
    }
    return plan;
}

// A source whose density is where the page places its image.
class Placed final : public RowSource {
public:
    Placed(std::unique_ptr<RowSource> inner, double dpiX, double dpiY) : inner_(std::move(inner))
    {
        facts_ = inner_->facts();
        facts_.dpiX = dpiX;
        facts_.dpiY = dpiY;
    }
    int BandRows() const override { return inner_->BandRows(); }
    void ReadRows(unsigned char* out, qsizetype stride, int count) override { inner_->ReadRows(out, stride, count); }

private:
    std::unique_ptr<RowSource> inner_;
};

// What the page is, and whether poppler can draw it within the limits.
PagePlan PlanPage(QPDF& pdf, QPDFPageObjectHelper& page, const SourceLimits& limits)
{
    PagePlan plan = PlanImage(pdf, page, limits);
    if (plan.kind == PagePlan::Render || plan.kind == PagePlan::OwnSize) {
        std::set<QPDFObjGen> seen;
        const qint64 images = DeclaredImageMemory(page.getAttribute("/Resources", false), 0, seen);
        if (images > limits.memoryBytes)
            RefuseMemory(images, limits);
    }
    return plan;
}

// The page as the plan says, the rest of its reading done outside the lock.
PdfPage ReadPlanned(const QString& path, int page, int dpi, const SourceLimits& limits, PagePlan plan)
{
    PdfPage out;
    ChildJob job;
    job.path = QFile::encodeName(path).toStdString();
    job.page = page;
    job.dpi = dpi;
    job.limits = limits;
    job.words = plan.text;
    if (plan.kind == PagePlan::Jpeg || plan.kind == PagePlan::Jpx) {
        out.dpiX = plan.dpiX;
        out.dpiY = plan.dpiY;
        if (plan.kind == PagePlan::Jpeg) {
            out.jpeg = std::move(plan.raw);
        } else {
            out.rendered = std::make_unique<Placed>(OpenJp2Bytes(std::move(plan.raw), limits), plan.dpiX, plan.dpiY);
        }
        if (plan.text) { // the words of the text layer, in the image's pixels
            job.rows = false;
            job.autoDpi = false;
            job.xres = plan.xres;
            job.yres = plan.yres;
            ChildPage words(job);
            out.words = std::move(words.words);
        }
        return out;
    }
    if (plan.kind == PagePlan::OwnSize) {
        job.autoDpi = false;
        job.xres = plan.xres;
        job.yres = plan.yres;
        job.grey = plan.grey;
    }
    auto rendered = std::make_unique<ChildPage>(job);
    out.words = std::move(rendered->words);
    if (plan.kind == PagePlan::OwnSize) {
        out.rendered = std::make_unique<Placed>(std::move(rendered), plan.dpiX, plan.dpiY);
        if (plan.annotations > 0)
            out.note = QStringLiteral("%1 composed onto the page, which is encoded anew")
                           .arg(plan.annotations == 1 ? QStringLiteral("1 printable annotation")
                                                      : QStringLiteral("%1 printable annotations").arg(plan.annotations));
    } else {
        out.rendered = std::move(rendered);
    }
    return out;
}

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

PdfPage PdfShelf::OpenPage(const QString& path, int page, int dpi, const SourceLimits& limits, bool words)
{
    PagePlan plan;
    {
        std::lock_guard lock(mutex_);
        std::unique_ptr<Open>& open = open_[path];
        if (!open)
            open = std::make_unique<Open>(path); // a PDF that cannot be opened is tried again, and refused again
        if (page < 1 || page > int(open->pages.size()))
            throw KandreloError(QStringLiteral("page %1 is past the end: the PDF has %2").arg(page).arg(open->pages.size()));
        plan = Guarded([&] { return PlanPage(open->pdf.get(), open->pages[size_t(page - 1)], limits); });
    }
    plan.text = plan.text && words;
    return ReadPlanned(path, page, dpi, limits, std::move(plan));
}

PdfPage OpenPdfPage(const QString& path, int page, int dpi, const SourceLimits& limits, bool words)
{
    PagePlan plan;
    {
        Pdf pdf(path);
        plan = Guarded([&] {
            std::vector<QPDFPageObjectHelper> pages = pdf.Pages();
            if (page < 1 || page > int(pages.size()))
                throw KandreloError(QStringLiteral("page %1 is past the end: the PDF has %2").arg(page).arg(pages.size()));
            return PlanPage(pdf.get(), pages[size_t(page - 1)], limits);
        });
    }
    plan.text = plan.text && words;
    return ReadPlanned(path, page, dpi, limits, std::move(plan));
}

} // namespace atlas
