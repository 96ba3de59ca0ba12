// The band split of a stream with restart markers: its layout, its band
// streams, and the band decode, compared pixel for pixel with the decode of
// the whole stream on one thread.
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tests/libjpegwriter.h"

#include <QImage>
#include <QTest>

#include <random>

#include <jpeglib.h>

namespace {

// Besides the picture's components, each value sets the MCU size, and with it the number of rows
// in an interval. Cmyk, Ycck and Grey get no explicit factors in Write and keep those libjpeg
// gives them.
enum class Sampling { S444, S422, S420, S440, Grey, Cmyk, Ycck };

struct Written {
    QByteArray bytes;
    // MCUs across one row of the scan. Lets a caller ask for a restart interval that misses a
    // whole row by a known amount.
    int mcusPerRow = 0;
};

// A picture full of detail in every channel, so that a wrong chroma row at a
// band's edge shows in the pixels.
std::vector<uchar> Noise(int width, int height, int components)
{
    // The seed depends only on the size and the component count, and mt19937 gives the same
    // numbers everywhere, so two calls with the same arguments give the same picture. Tests that
    // write the same stream twice rely on this.
    std::mt19937 random(unsigned(width * 7919 + height * 31 + components));
    std::vector<uchar> pixels(size_t(width) * height * components);
    // A slope that differs by channel plus noise of 0 to 95, wrapped to a byte. At x = 10, y = 4,
    // c = 1 the slope is 60 + 32 = 92, so the sample lies between 92 and 187.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t(y) * width + x) * components + c] =
                    uchar((x * (c + 1) * 3 + y * (5 - c) * 2 + int(random() % 96)) & 0xFF);
    return pixels;
}

// Written by libjpeg itself with the given sampling and restart interval
// (restartRows rows of MCUs, or restartMcus MCUs when that is given).
Written Write(Sampling sampling, int width, int height, int restartRows, int restartMcus = 0,
              bool progressive = false)
{
    const bool grey = sampling == Sampling::Grey;
    const bool cmyk = sampling == Sampling::Cmyk || sampling == Sampling::Ycck;
    const int components = grey ? 1 : cmyk ? 4 : 3;
    fixtures::LibjpegWriter writer(width, height, components, grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB);
    jpeg_compress_struct& info = writer.info();
    // Only the colour space of the file changes here; the samples handed in stay CMYK. For YCCK
    // libjpeg converts them and gives the first and fourth components factors of 2 x 2, so its MCU
    // is 16 x 16, while plain CMYK has 8 x 8.
    if (sampling == Sampling::Cmyk)
        jpeg_set_colorspace(&info, JCS_CMYK);
    if (sampling == Sampling::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, 85, TRUE);
    // Subsampling is expressed through the first component alone: with the others at 1 x 1, luma
    // factors of 2 x 2 leave one chroma sample for four pixels and make an MCU of 16 x 16.
    const auto set = [&](int h, int v) {
        info.comp_info[0].h_samp_factor = h;
        info.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    };
    switch (sampling) {
    case Sampling::S444: set(1, 1); break;
    case Sampling::S422: set(2, 1); break;
    case Sampling::S420: set(2, 2); break;
    case Sampling::S440: set(1, 2); break;
    default: break;
    }
    // The scan script depends on the number of components and the colour space, so it is made
    // after both are settled.
    if (progressive)
        jpeg_simple_progression(&info);
    // When restart_in_rows is above 0, libjpeg works out the interval from it and overwrites
    // restart_interval. A count in MCUs therefore needs restartRows at 0, and with both at 0 the
    // stream has no restarts at all.
    info.restart_in_rows = restartRows;
    info.restart_interval = unsigned(restartMcus);
    // The widest component decides the width of an MCU, 8 pixels for each unit of its factor.
    int hMax = 1;
    for (int c = 0; c < info.num_components; ++c)
        hMax = std::max(hMax, info.comp_info[c].h_samp_factor);
    const std::vector<uchar> pixels = Noise(width, height, components);
    Written written;
    // The callback hands out pointers into pixels, row by row, so the vector has to live until
    // Finish returns.
    written.bytes = writer.Finish([&](int y) { return pixels.data() + size_t(y) * width * components; });
    // Rounded up, as a partly filled MCU at the right edge is coded too: 203 pixels at 4:2:0 give
    // (203 + 15) / 16 = 13.
    written.mcusPerRow = (width + 8 * hMax - 1) / (8 * hMax);
    return written;
}

// Where the restart markers of the scan are: the offset of each one's 0xFF.
QList<qsizetype> RestartMarkers(const QByteArray& bytes)
{
    QList<qsizetype> found;
    // The search starts behind the last scan header, so table bytes in the headers can't be taken
    // for markers. In a stream of several scans only the last one is covered.
    const qsizetype scan = bytes.lastIndexOf("\xFF\xDA");
    // In coded data a 0xFF that is no marker is followed by a stuffed 0, so a pair from FF D0 to
    // FF D7 can only be a restart marker. With fill bytes before a marker, the offset found is
    // that of the last 0xFF.
    for (qsizetype i = scan + 2; i + 1 < bytes.size(); ++i)
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) >= 0xD0 && uchar(bytes[i + 1]) <= 0xD7)
            found.append(i);
    return found;
}

// What a decode gave: the picture and its notes, or the failure's text.
struct Outcome {
    // Stays null when the decode throws, and endedEarly then stays false, so two failed decodes
    // differ in their text alone.
    QImage image;
    bool endedEarly = false;
    QString failure;
};

// The reference for the band decode. Only a KandreloError is turned into text; an exception of
// another type passes through to the test.
Outcome Whole(const QByteArray& bytes)
{
    Outcome outcome;
    jpeg::DecodeNotes notes;
    try {
        outcome.image = jpeg::Decode(bytes, &notes);
        outcome.endedEarly = notes.endedEarly;
    } catch (const KandreloError& e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    return outcome;
}

// Mirrors Whole step for step, so that a difference between the two outcomes comes from the decode
// and not from how it was recorded.
Outcome InBands(const QByteArray& bytes, int bands)
{
    Outcome outcome;
    jpeg::DecodeNotes notes;
    try {
        outcome.image = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), bands, &notes);
        outcome.endedEarly = notes.endedEarly;
    } catch (const KandreloError& e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    return outcome;
}

// Failures count as results: both ways must fail with the same words or not at all. The checks
// return from this function only, so by default a caller goes on to its next comparison after a
// mismatch.
void CompareOutcomes(const Outcome& bands, const Outcome& whole)
{
    QCOMPARE(bands.failure, whole.failure);
    QCOMPARE(bands.endedEarly, whole.endedEarly);
    // Format and size come before the pixels because the loop takes its row count and row length
    // from the whole decode alone. A smaller band image would otherwise be read past its end. Two
    // null images have no rows, and the loop is skipped.
    QCOMPARE(bands.image.format(), whole.image.format());
    QCOMPARE(bands.image.size(), whole.image.size());
    for (int y = 0; y < whole.image.height(); ++y) {
        // Only the bytes that hold pixels are compared. QImage pads its lines to 4 bytes, so an
        // 8-bit row of 203 pixels takes 204, and the last byte may hold anything.
        const size_t bytes = size_t(whole.image.width()) * (whole.image.depth() / 8);
        if (memcmp(bands.image.constScanLine(y), whole.image.constScanLine(y), bytes) != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
}

// Damage done to a stream with restart markers.
enum class Damage {
    None,
    DriZero,         // the DRI says there are no restarts
    DriRandom,       // a DRI of no whole number of rows
    MarkerMissing,   // one marker taken out
    // The markers that are left still count up in order; only their number is one too few.
    LastMarkerMissing,
    OutOfOrder,      // two markers' numbers swapped
    ExtraMarker,     // one more restart marker inside an interval
    OtherMarker,     // a table marker inside the scan
    Misplaced,       // a marker moved a few bytes back: the count and order hold
    CorruptSegment,  // bytes of a middle segment overwritten
    // Every restart marker is kept, but half of the last interval and the end marker are gone.
    CutInLastInterval,
    NoEndMarker,
    BadTable,        // a component names a quantisation table that is not there
};

// Works on its own copy of the stream. The stream needs a DRI, a baseline frame header and at
// least three restart markers, as the cases index markers[2] and write at fixed offsets.
QByteArray Damaged(QByteArray bytes, Damage damage)
{
    // Offsets into the stream before the damage. Once a case has inserted or removed bytes, the
    // entries behind that place no longer point at markers.
    const QList<qsizetype> markers = RestartMarkers(bytes);
    const qsizetype dri = bytes.indexOf("\xFF\xDD");
    switch (damage) {
    case Damage::None:
        break;
    case Damage::DriZero:
        // A DRI segment is FF DD, two bytes of length, then the interval with its high byte first,
        // at offsets 4 and 5.
        bytes[dri + 4] = 0;
        bytes[dri + 5] = 0;
        break;
    case Damage::DriRandom:
        bytes[dri + 4] = 0;
        // A width of 203 has 13 MCUs in a row at 4:2:0 and 26 in grey; 37 is a multiple of
        // neither.
        bytes[dri + 5] = 37;
        break;
    case Damage::MarkerMissing:
        // The coded bytes of two intervals now run together, and the numbers left jump from 0 to
        // 2.
        bytes.remove(markers[1], 2);
        break;
    case Damage::LastMarkerMissing:
        bytes.remove(markers.last(), 2);
        break;
    case Damage::OutOfOrder:
        // Only the number bytes change places, so the markers read 0, 2, 1, 3 while each stays
        // where an interval really ends.
        std::swap(bytes[markers[1] + 1], bytes[markers[2] + 1]);
        break;
    case Damage::ExtraMarker: {
        // Halfway into the third interval. If the byte before is 0xFF, the place moves on by one,
        // so that the new marker doesn't fall between a 0xFF and its stuffed 0.
        qsizetype at = (markers[1] + markers[2]) / 2;
        while (uchar(bytes[at - 1]) == 0xFF)
            ++at;
        bytes.insert(at, "\xFF\xD0", 2);
        break;
    }
    case Damage::OtherMarker: {
        qsizetype at = (markers[1] + markers[2]) / 2;
        while (uchar(bytes[at - 1]) == 0xFF)
            ++at;
        // FF C4 announces a Huffman table, which has no place within coded data. The place is
        // chosen as for the extra restart marker.
        bytes.insert(at, "\xFF\xC4", 2);
        break;
    }
    case Damage::Misplaced: {
        const QByteArray marker = bytes.mid(markers[2], 2);
        bytes.remove(markers[2], 2);
        // With the marker removed, markers[2] is the first byte of the next interval, so this
        // lands six bytes before the old boundary. The loop steps back and not forward if a 0xFF
        // pair would be split, which keeps the marker early.
        qsizetype at = markers[2] - 6;
        while (uchar(bytes[at - 1]) == 0xFF)
            --at;
        bytes.insert(at, marker);
        break;
    }
    case Damage::CorruptSegment:
        // Overwrites at most 36 bytes. A 0xFF and the byte after it are left alone, so no marker
        // is made or lost and the layout looks the same as before; only the coded values are
        // wrong.
        for (qsizetype i = markers[1] + 4; i < markers[1] + 40 && i < markers[2] - 2; ++i)
            if (uchar(bytes[i]) != 0xFF && uchar(bytes[i - 1]) != 0xFF)
                bytes[i] = char(0x5A);
        break;
    case Damage::CutInLastInterval:
        // Cuts midway between the last restart marker and the end of the stream.
        bytes.truncate((markers.last() + bytes.size()) / 2);
        break;
    case Damage::NoEndMarker:
        bytes.chop(2);
        break;
    case Damage::BadTable: {
        // From the marker on: 2 bytes of marker, 2 of length, 1 of precision, 4 for height and
        // width, 1 for the component count, then the first component's id at 10, its factors at 11
        // and its table at 12. libjpeg writes tables 0 and 1, so 3 is undefined.
        const qsizetype sof = bytes.indexOf("\xFF\xC0");
        bytes[sof + 12] = 3; // the first component's table selector
        break;
    }
    }
    return bytes;
}

} // namespace

// Lets the test tables carry the enums in their columns. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sampling)
Q_DECLARE_METATYPE(Damage)

class TestJpegBands : public QObject {
    Q_OBJECT
private slots:
    void bandsDecodeAsTheWholeStream_data()
    {
        QTest::addColumn<Sampling>("sampling");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("restartRows");
        QTest::addColumn<int>("bands");
        const struct {
            const char* name;
            Sampling sampling;
        } samplings[] = {{"4:4:4", Sampling::S444}, {"4:2:2", Sampling::S422}, {"4:2:0", Sampling::S420},
                         {"4:4:0", Sampling::S440}, {"grey", Sampling::Grey},  {"CMYK", Sampling::Cmyk},
                         {"YCCK", Sampling::Ycck}};
        // Some of these rows already ask for more bands than there are intervals: 96 rows at 4:2:0
        // are 6 MCU rows, which at 3 rows an interval make 2 intervals for up to 5 bands.
        for (const auto& s : samplings)
            for (const int restartRows : {1, 2, 3})
                for (const int bands : {2, 3, 5}) {
                    // Neither side a multiple of any MCU.
                    QTest::addRow("%s, %d rows, %d bands, 203 x 157", s.name, restartRows, bands)
                        << s.sampling << 203 << 157 << restartRows << bands;
                    // Whole MCUs.
                    QTest::addRow("%s, %d rows, %d bands, 128 x 96", s.name, restartRows, bands)
                        << s.sampling << 128 << 96 << restartRows << bands;
                }
        for (const auto& s : samplings) {
            // A single interval, and so a stream with a DRI but not one restart marker. The layout
            // must still be found.
            QTest::addRow("%s, one MCU row", s.name) << s.sampling << 77 << 7 << 1 << 2;
            // Holds for MCUs 16 pixels high. Those 8 high make three MCU rows of the 17 pixel
            // rows, the last again one row high.
            QTest::addRow("%s, two MCU rows, last one row high", s.name) << s.sampling << 77 << 17 << 1 << 2;
            // 50 rows make 7 intervals with MCUs 8 high and 4 with MCUs 16 high, well below the 16
            // bands asked for.
            QTest::addRow("%s, more bands than intervals", s.name) << s.sampling << 40 << 50 << 1 << 16;
        }
    }
    void bandsDecodeAsTheWholeStream()
    {
        QFETCH(Sampling, sampling);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, restartRows);
        QFETCH(int, bands);
        const QByteArray bytes = Write(sampling, width, height, restartRows).bytes;
        const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
        // Checked before the pixels, because a stream without a layout decodes to the same picture
        // too. Without this the comparison could pass with no bands at work.
        QVERIFY(layout);
        QCOMPARE(layout->rowsPerInterval, restartRows);
        // The last interval may be short, hence the rounding up: 157 rows at 4:2:0 are 10 MCU
        // rows, and at 3 rows an interval (10 + 2) / 3 = 4 intervals, the last with one row.
        QCOMPARE(layout->Intervals(), (layout->mcuRows + restartRows - 1) / restartRows);
        CompareOutcomes(InBands(bytes, bands), Whole(bytes));
    }

    // Each band stream stands on its own: its markers count from 0 again, and
    // its frame is as high as its rows with their context.
    void bandStreamsAreSelfContained()
    {
        const QByteArray bytes = Write(Sampling::S420, 203, 300, 1).bytes;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const auto layout = jpeg::FindBands(data, bytes.size());
        QVERIFY(layout);
        QCOMPARE(layout->mcuHeight, 16);
        // 300 rows in MCUs of 16 need 19 rows of MCUs, with one interval for each.
        QCOMPARE(layout->Intervals(), 19);
        const QImage whole = jpeg::Decode(bytes);
        int covered = 0;
        for (int band = 0; band < 3; ++band) {
            const jpeg::BandRows rows = jpeg::RowsOfBand(*layout, band, 3);
            // Each band has to start exactly where the one before ended. Together with the total
            // of 300 checked after the loop, this rules out gaps, overlaps and lost rows.
            QCOMPARE(rows.firstRow, covered);
            covered += rows.rows;
            // Context is one interval on each side that has a neighbour: the top band has none
            // above, the bottom band none below.
            QCOMPARE(rows.contextAbove, band > 0 ? 1 : 0);
            QCOMPARE(rows.contextBelow, band < 2 ? 1 : 0);
            // Counted in pixel rows of the decoded band: one interval of context above is one MCU
            // row of 16.
            QCOMPARE(rows.skip, band > 0 ? 16 : 0);
            const QByteArray stream = jpeg::BandStream(data, *layout, rows);
            const auto inner = jpeg::FindBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size());
            QVERIFY(inner);
            QCOMPARE(inner->height, rows.streamHeight);
            // lastInterval is one past the band's own last one. A middle band with six intervals
            // of its own thus carries eight in its stream.
            QCOMPARE(inner->Intervals(), rows.lastInterval - rows.firstInterval + rows.contextAbove + rows.contextBelow);
            const QList<qsizetype> markers = RestartMarkers(stream);
            // Restart numbers run from 0 to 7 and wrap, so the ninth marker of a band is D0 again,
            // whatever number it had in the page.
            for (int i = 0; i < markers.size(); ++i)
                QCOMPARE(uchar(stream[markers[i] + 1]), uchar(0xD0 + i % 8));
            // The kept rows of the band stream alone are the page's rows.
            const QImage alone = jpeg::Decode(stream);
            QCOMPARE(alone.height(), rows.streamHeight);
            QCOMPARE(alone.copy(0, rows.skip, alone.width(), rows.rows), whole.copy(0, rows.firstRow, whole.width(), rows.rows));
        }
        QCOMPARE(covered, 300);
    }

    // A rectangle decoded from the intervals that hold its rows is the
    // whole decode's, cut: across interval edges, at the page's ragged
    // bottom, and clipped to the page.
    void aRectangleIsTheWholeDecodeCut_data()
    {
        // rect is what is asked for, cut the part of it on the page; they differ only in the row
        // that reaches past the edge.
        QTest::addColumn<Sampling>("sampling");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("cut");
        const QRect page(0, 0, 203, 300);
        for (const auto& [name, sampling] : {std::pair{"4:2:0", Sampling::S420}, {"4:4:4", Sampling::S444},
                                             {"grey", Sampling::Grey}}) {
            QTest::addRow("%s, top left", name) << sampling << QRect(0, 0, 50, 20) << QRect(0, 0, 50, 20);
            // Rows 29 to 98 begin and end inside an interval: at 4:2:0 they touch the intervals 1
            // to 6, at 8 rows an MCU the intervals 3 to 12.
            QTest::addRow("%s, across intervals", name) << sampling << QRect(17, 29, 100, 70) << QRect(17, 29, 100, 70);
            // At 4:2:0 the last interval starts at row 288 and shows only 12 of its 16 rows.
            QTest::addRow("%s, the last rows", name) << sampling << QRect(150, 290, 53, 10) << QRect(150, 290, 53, 10);
            // From 190 there are 13 columns left of 203, and from 250 there are 50 rows left of
            // 300.
            QTest::addRow("%s, past the page", name) << sampling << QRect(190, 250, 100, 100) << QRect(190, 250, 13, 50);
            QTest::addRow("%s, the whole page", name) << sampling << page << page;
        }
    }
    void aRectangleIsTheWholeDecodeCut()
    {
        QFETCH(Sampling, sampling);
        QFETCH(QRect, rect);
        QFETCH(QRect, cut);
        const QByteArray bytes = Write(sampling, 203, 300, 1).bytes;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const auto layout = jpeg::FindBands(data, bytes.size());
        QVERIFY(layout);
        QCOMPARE(jpeg::DecodeRect(data, *layout, rect), jpeg::Decode(bytes).copy(cut));
        // Column 203 is the first one off the page. An empty cut gives a null image, not an
        // exception.
        QVERIFY(jpeg::DecodeRect(data, *layout, QRect(203, 0, 10, 10)).isNull());
    }

    // A row of a poster's sheets decoded in one go: each rectangle is the
    // whole decode's, cut, as DecodeRect gives it alone.
    void aRowOfRectanglesIsTheWholeDecodeCut_data() { aRectangleIsTheWholeDecodeCut_data(); }
    void aRowOfRectanglesIsTheWholeDecodeCut()
    {
        QFETCH(Sampling, sampling);
        QFETCH(QRect, rect);
        QFETCH(QRect, cut);
        const QByteArray bytes = Write(sampling, 203, 300, 1).bytes;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const auto layout = jpeg::FindBands(data, bytes.size());
        QVERIFY(layout);
        const QImage whole = jpeg::Decode(bytes);
        // Its neighbour to the left, overlapping it, a few rows lower; and one off the page.
        const QRect left(0, std::min(rect.top() + 3, 299), std::max(1, rect.left() + 5), rect.height());
        // The results keep the order of the request, and a rectangle off the page keeps its slot
        // as a null image. For the rectangle at (17, 29), 100 x 70, the left one is (0, 32), 22 x
        // 70, and shares the columns 17 to 21 with it.
        const std::vector<QImage> row =
            jpeg::DecodeRects(data, *layout, {left, rect, QRect(203, 0, 10, 10)});
        QCOMPARE(row.size(), size_t(3));
        // The left rectangle may reach below the page, as when its top is 293 and its height 10,
        // so the expected cut is clipped first.
        QCOMPARE(row[0], whole.copy(left.intersected(whole.rect())));
        QCOMPARE(row[1], whole.copy(cut));
        QVERIFY(row[2].isNull());
    }

    // Without its context rows a band's edge rows are not the page's: the
    // smooth upsampling needs the chroma row beyond the edge.
    void contextRowsMatter()
    {
        const QByteArray bytes = Write(Sampling::S420, 96, 96, 1).bytes;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const auto layout = jpeg::FindBands(data, bytes.size());
        QVERIFY(layout);
        jpeg::BandRows rows = jpeg::RowsOfBand(*layout, 1, 2);
        // The four fields have to change together: skip counts the rows of context above, and
        // streamHeight, which becomes the frame's height, includes the context on both sides.
        rows.contextAbove = 0;
        rows.contextBelow = 0;
        rows.skip = 0;
        rows.streamHeight = rows.rows;
        const QImage alone = jpeg::Decode(jpeg::BandStream(data, *layout, rows));
        const QImage whole = jpeg::Decode(bytes);
        QVERIFY(alone.copy(0, 0, 96, 1) != whole.copy(0, rows.firstRow, 96, 1));
        // From the third row on the pixels agree, which shows that the missing context harms the
        // edge only and that the band's own rows were decoded from the right place.
        QCOMPARE(alone.copy(0, 2, 96, 12), whole.copy(0, rows.firstRow + 2, 96, 12));
    }

    void damagedStreams_data()
    {
        QTest::addColumn<Sampling>("sampling");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("split"); // whether the layout still allows bands
        // The layout is judged by the number and order of the markers and not by the coded data,
        // so damage that leaves these alone still splits. Whatever split says, the outcome in
        // bands must be that of the whole decode.
        const struct {
            const char* name;
            Damage damage;
            bool split;
        } rows[] = {{"intact", Damage::None, true},
                    {"DRI of 0", Damage::DriZero, false},
                    {"random DRI", Damage::DriRandom, false},
                    {"marker missing", Damage::MarkerMissing, false},
                    {"last marker missing", Damage::LastMarkerMissing, false},
                    {"markers out of order", Damage::OutOfOrder, false},
                    {"extra restart marker inside a band", Damage::ExtraMarker, false},
                    {"table marker inside a band", Damage::OtherMarker, false},
                    {"marker a few bytes early", Damage::Misplaced, true},
                    {"corrupt segment", Damage::CorruptSegment, true},
                    {"cut in the last interval", Damage::CutInLastInterval, true},
                    {"no end marker", Damage::NoEndMarker, true},
                    {"undefined quantisation table", Damage::BadTable, true}};
        for (const auto& row : rows) {
            QTest::addRow("4:2:0, %s", row.name) << Sampling::S420 << row.damage << row.split;
            QTest::addRow("grey, %s", row.name) << Sampling::Grey << row.damage << row.split;
        }
    }
    void damagedStreams()
    {
        QFETCH(Sampling, sampling);
        QFETCH(Damage, damage);
        QFETCH(bool, split);
        const QByteArray bytes = Damaged(Write(sampling, 203, 157, 1).bytes, damage);
        const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
        QCOMPARE(bool(layout), split);
        // Decoded once, as the reference doesn't depend on the number of bands.
        const Outcome whole = Whole(bytes);
        for (const int bands : {2, 4})
            CompareOutcomes(InBands(bytes, bands), whole);
    }

    // The layout found as the stream comes in, a byte more at a time: the
    // intervals said whole are those of the whole stream's layout, and the
    // end gives what FindBands gives, wherever a marker or its fill bytes
    // are cut.
    void theLayoutIsFoundAsTheStreamComesIn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray plain = Write(Sampling::S420, 203, 157, 1).bytes;
        QTest::newRow("4:2:0") << plain;
        QTest::newRow("grey, two rows an interval") << Write(Sampling::Grey, 203, 157, 2).bytes;
        QByteArray filled = plain;
        const QList<qsizetype> markers = RestartMarkers(plain);
        // From the last marker to the first, so that each insertion leaves the offsets still to be
        // used valid. Each marker becomes three 0xFF bytes longer at its front, which JPEG allows
        // as fill.
        for (qsizetype i = markers.size() - 1; i >= 0; --i)
            filled.insert(markers[i], "\xFF\xFF\xFF");
        QTest::newRow("fill bytes before every marker") << filled;
        QTest::newRow("marker missing") << Damaged(plain, Damage::MarkerMissing);
        QTest::newRow("markers out of order") << Damaged(plain, Damage::OutOfOrder);
        QTest::newRow("cut in the last interval") << Damaged(plain, Damage::CutInLastInterval);
        QTest::newRow("no restart markers") << Write(Sampling::S420, 203, 157, 0).bytes;
    }
    void theLayoutIsFoundAsTheStreamComesIn()
    {
        QFETCH(QByteArray, bytes);
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const std::optional<jpeg::BandLayout> once = jpeg::FindBands(data, bytes.size());
        // The layout and the finder are kept over all the calls: each Read gets the same start of
        // the data with one byte more and adds to what was found before.
        jpeg::BandLayout layout;
        jpeg::BandFinder finder;
        bool sound = true;
        int whole = 0;
        for (qsizetype size = 1; size <= bytes.size() && sound; ++size) {
            sound = finder.Read(layout, data, size);
            // An interval once said to be whole stays so; the count may not fall when more bytes
            // arrive.
            QVERIFY(finder.Whole() >= whole);
            whole = finder.Whole();
            if (once) {
                // A prefix of a good stream must not be turned down, even one that ends between a
                // 0xFF and the byte that tells what it is.
                QVERIFY(sound);
                // The headers are complete at exactly headerSize bytes, neither one sooner nor one
                // later.
                QCOMPARE(finder.HasHeaders(), size >= once->headerSize);
                // Entries from whole on may still be unfinished, so they aren't looked at.
                for (int i = 0; i < whole; ++i) {
                    QCOMPARE(layout.start[size_t(i)], once->start[size_t(i)]);
                    QCOMPARE(layout.end[size_t(i)], once->end[size_t(i)]);
                }
            }
        }
        // End is asked only if no Read failed. A bad stream may be refused at either point, but
        // the verdict must be that of FindBands.
        QCOMPARE(sound && finder.End(layout, data, bytes.size()), bool(once));
        if (once) {
            // No restart marker follows the last interval, so it is after End that the count must
            // include it.
            QCOMPARE(finder.Whole(), once->Intervals());
            QCOMPARE(layout.start, once->start);
            QCOMPARE(layout.end, once->end);
            QCOMPARE(layout.headerSize, once->headerSize);
        }
    }

    void streamsThatAreNotSplit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const Written plain = Write(Sampling::S420, 203, 157, 1);
        QTest::newRow("no restart markers") << Write(Sampling::S420, 203, 157, 0).bytes;
        // At 4:4:4 a width of 208 makes 26 MCUs in a row, so an interval of 13 ends in mid-row
        // every other time.
        QTest::newRow("restart every half row") << Write(Sampling::S444, 208, 157, 0, 13).bytes;
        // 13 + 1 = 14 MCUs: the first interval covers more than a row, and the boundaries drift
        // through the rows after it.
        QTest::newRow("restart every row and one MCU") << Write(Sampling::S420, 203, 157, 0, plain.mcusPerRow + 1).bytes;
        QTest::newRow("progressive") << Write(Sampling::S420, 203, 157, 1, 0, true).bytes;
        QTest::newRow("not a JPEG") << QByteArray("not a picture at all");
        QTest::newRow("empty") << QByteArray();
        // Keeps the scan marker and its length field, so the stream ends before any coded data.
        QTest::newRow("headers only") << plain.bytes.left(plain.bytes.indexOf("\xFF\xDA") + 4);
    }
    void streamsThatAreNotSplit()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!jpeg::FindBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()));
        // A stream that can't be split is still accepted by DecodeInBands, and what isn't a
        // picture must fail with the same text as in the whole decode.
        CompareOutcomes(InBands(bytes, 2), Whole(bytes));
    }

    void cancelStopsEveryBand()
    {
        const QByteArray bytes = Write(Sampling::S420, 203, 400, 1).bytes;
        // Set before the decode begins, so the outcome doesn't depend on how fast the threads are.
        std::atomic<bool> cancel{true};
        // Earlier tests may have raised the count, so only its change over this call says
        // anything.
        const int before = jpeg::BandsDecoded();
        QVERIFY_THROWS_EXCEPTION(jpeg::Cancelled,
                                 jpeg::DecodeInBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                                                     4, nullptr, &cancel));
        // No band went on to its end: each stopped at the flag, not only the
        // whole decode that would follow a failed band.
        QCOMPARE(jpeg::BandsDecoded(), before);
    }
};

// Decoding into a QImage needs no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestJpegBands)
#include "tst_jpegbands.moc"
