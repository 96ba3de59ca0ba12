// The JPEG codec and the Windows-1250 code page.
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"

#include <QTest>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace {

// libjpeg writes a one-component file for grey input; the codec only ever encodes colour.
QByteArray GreyJpeg(const QImage& grey)
{
    // The rows go out as they lie in memory, one byte per pixel, so grey has to be
    // Format_Grayscale8 already. A wider format would be misread as brightness values.
    fixtures::LibjpegWriter writer(grey.width(), grey.height(), 1, JCS_GRAYSCALE);
    return writer.Finish([&grey](int y) { return grey.constScanLine(y); });
}

// The rows libjpeg itself gives for bytes with the codec's settings, one by
// one, made smaller by denominator in the DCT domain.
QImage LibjpegRows(const QByteArray& bytes, bool grey, unsigned denominator = 1)
{
    // The error manager goes in before the decompressor is created, since creating it can already
    // report through it. libjpeg's standard manager ends the process on a fatal error and merely
    // warns about a stream that stops early, so cut streams may come here but garbage may not.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Colour space and scale are set between jpeg_read_header, which resets them to defaults, and
    // jpeg_start_decompress, which fixes the output size. JCS_EXT_BGRX is the byte order of
    // Format_RGB32 on a little-endian machine, so rows can be compared byte for byte.
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    info.scale_denom = denominator;
    jpeg_start_decompress(&info);
    QImage rows(int(info.output_width), int(info.output_height), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    // jpeg_read_scanlines advances output_scanline itself. A cut stream still ends the loop,
    // because libjpeg supplies an end marker and fills the remaining rows.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing is an error while rows are still unread, so it has to follow the loop.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

// The picture written by libjpeg with the coding it is told to use.
QByteArray Written(const QImage& rgb888, bool optimized, int quality = 90)
{
    // The rows must be Format_RGB888, whose three bytes per pixel lie in the order JCS_RGB
    // expects.
    fixtures::LibjpegWriter writer(rgb888.width(), rgb888.height(), 3, JCS_RGB);
    jpeg_set_quality(&writer.info(), quality, TRUE);
    // Optimized coding computes Huffman tables from the picture instead of using the standard
    // ones. The bytes change but the coefficients stay the same, which
    // sameDecodeComparesTwoStreams relies on.
    writer.info().optimize_coding = optimized ? TRUE : FALSE;
    return writer.Finish([&rgb888](int y) { return rgb888.constScanLine(y); });
}

} // namespace

// Tests that measure the codec against something outside it: libjpeg's own rows, known file bytes
// or known code page values. A slot ending in _data supplies the rows that QTest feeds to the slot
// of the same name without the ending.
class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void colourStreamDecodesToRgb32()
    {
        // Four flat quadrants: red, green, blue, white; odd size on purpose.
        QImage source(37, 23, QImage::Format_RGB32);
        const QRgb colours[4] = {qRgb(220, 20, 30), qRgb(20, 200, 40), qRgb(30, 40, 210), qRgb(255, 255, 255)};
        // The row picks 0 or 2 and the column adds 0 or 1: pixel (30, 5) gives 0 + 1, green, and
        // (5, 20) gives 2 + 0, blue.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, colours[(y < 12 ? 0 : 2) + (x < 16 ? 0 : 1)]);
        const QImage decoded = jpeg::Decode(jpeg::Encode(source, 100));
        QCOMPARE(decoded.format(), QImage::Format_RGB32);
        QCOMPARE(decoded.size(), source.size());
        // One point per quadrant, at least seven pixels from a colour change, where ringing and
        // blended chroma would blur the comparison. The tolerance of 4 per channel covers colour
        // conversion and rounding, which lose a little even at quality 100.
        for (const QPoint p : {QPoint(5, 5), QPoint(30, 5), QPoint(5, 20), QPoint(30, 20)}) {
            const QRgb a = source.pixel(p);
            const QRgb b = decoded.pixel(p);
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 4 && qAbs(qGreen(a) - qGreen(b)) <= 4 && qAbs(qBlue(a) - qBlue(b)) <= 4,
                     qPrintable(QString::number(b, 16)));
            QCOMPARE(qAlpha(b), 255);
        }
    }

    void greyStreamDecodesToGrayscale8()
    {
        QImage grey(20, 10, QImage::Format_Grayscale8);
        // JPEG subtracts 128 from samples before the transform, so this grey becomes zero
        // coefficients, which quantisation cannot alter. That is why the value can be compared
        // exactly below.
        grey.fill(128);
        const QImage decoded = jpeg::Decode(GreyJpeg(grey));
        QCOMPARE(decoded.format(), QImage::Format_Grayscale8);
        QCOMPARE(decoded.pixelColor(5, 5).red(), 128);
    }

    // Pages of several megabytes get pixel memory of their own; what lands in
    // it is libjpeg's output all the same, and a copy stays independent of it.
    void largePicturesHoldLibjpegsRows_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // 1031 x 1100 pixels at four bytes come to 4,536,400 bytes. The grey picture has rows of
        // 4099 bytes padded to 4100, 4,510,000 bytes in total, so a decoder that ignored the
        // padding would slant the picture.
        QTest::newRow("colour") << false << 1031 << 1100;
        QTest::newRow("grey, rows padded to four bytes") << true << 4099 << 1100;
    }
    void largePicturesHoldLibjpegsRows()
    {
        QFETCH(bool, grey);
        QFETCH(int, width);
        QFETCH(int, height);
        const QImage pattern = fixtures::PatternImage(width, height);
        const QByteArray bytes =
            grey ? GreyJpeg(pattern.convertToFormat(QImage::Format_Grayscale8)) : jpeg::Encode(pattern, 90);
        const QImage decoded = jpeg::Decode(bytes);
        const QImage expected = LibjpegRows(bytes, grey);
        QCOMPARE(decoded.format(), expected.format());
        QCOMPARE(decoded.size(), QSize(width, height));
        // Just the pixels count: the grey row's padding byte has no defined value, so comparing
        // whole lines could fail on a correct decode.
        const size_t rowBytes = size_t(width) * (grey ? 1 : 4);
        for (int y = 0; y < height; ++y)
            QVERIFY2(std::memcmp(decoded.constScanLine(y), expected.constScanLine(y), rowBytes) == 0,
                     qPrintable(QStringLiteral("row %1").arg(y)));

        // The copy shares its pixels with decoded until setPixel detaches it. The write must land
        // in the copy's own memory and leave the decoded picture as it was.
        QImage copy = decoded;
        copy.setPixel(0, 0, qRgb(1, 2, 3));
        QCOMPARE(decoded.pixel(0, 0), expected.pixel(0, 0));
    }

    void encodeWritesABaselineJfifFile_data()
    {
        QTest::addColumn<int>("quality");
        // At quality 1 libjpeg's scaled quantiser steps go past 255, while a baseline file stores
        // them in eight bits. They have to be clamped, or the frame header would no longer be the
        // baseline one.
        QTest::newRow("1") << 1;
        QTest::newRow("95") << 95;
        QTest::newRow("100") << 100;
    }
    void encodeWritesABaselineJfifFile()
    {
        QFETCH(int, quality);
        const QByteArray bytes = jpeg::Encode(fixtures::PatternImage(40, 30), quality);
        // Start of image, then the APP0 marker. Two length bytes follow, which puts the JFIF
        // identifier at offset 6; its closing zero is part of it, hence the explicit length of 5.
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF\xE0"));
        QCOMPARE(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
        QVERIFY(bytes.contains("\xFF\xC0")); // baseline frame header
        // FF C2 would open a progressive frame. Compressed pixel data cannot produce the pair by
        // chance, because a data byte FF is followed by a stuffed zero.
        QVERIFY(!bytes.contains("\xFF\xC2"));
        QCOMPARE(jpeg::ReadHeader(bytes).width, 40);
        QCOMPARE(jpeg::ReadHeader(bytes).components, 3);
    }

    // Rows that stop coming midway (a page that gives fewer rows than its
    // header names) end the encoding with their failure, after its output
    // has grown: nothing of it is freed twice, and the next encoding works.
    void encodingGivenUpMidwayThrowsWhatStoppedIt()
    {
        const int width = 640;
        std::vector<uchar> row(size_t(width) * 3);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uchar(i * 31 % 251); // busy enough to make the output grow
        // Makes a row source that hands out the same buffer for each y and throws on reaching row
        // last. It holds row by reference, so the buffer must outlive the encoding. With -1, below
        // the first row, it does not throw.
        const auto giveUpAt = [&row](int last) {
            return [&row, last](int y) {
                if (y == last)
                    throw std::runtime_error("no more rows");
                return row.data();
            };
        };
        // Row 1500 of 2000 is far enough in for output to have been written. The exception has to
        // cross the encoder with its own type, not turned into a JpegError.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, jpeg::EncodeRows(width, 2000, 95, giveUpAt(1500)));
        const QByteArray whole = jpeg::EncodeRows(width, 20, 95, giveUpAt(-1));
        QCOMPARE(jpeg::ReadHeader(whole).height, 20);
    }

    void badStreamsThrowJpegErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = fixtures::PatternJpeg(64, 64);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("hello, this is not a picture");
        // These two stop before any picture data, so there is nothing to show and decoding fails.
        // A stream cut inside its picture data is accepted instead, see
        // streamThatEndsEarlyDecodesAsFarAsItGoes.
        QTest::newRow("header only") << good.left(200);
        QTest::newRow("no image after the header") << good.left(200) + QByteArray("\xFF\xD9", 2);
    }
    void badStreamsThrowJpegErrors()
    {
        QFETCH(QByteArray, bytes);
        try {
            jpeg::Decode(bytes);
            // QFAIL leaves the function, so reaching the end of the try block counts as a failure.
            // An exception of another type passes the catch and fails the test too.
            QFAIL("no error");
        } catch (const JpegError& error) {
            QVERIFY(QByteArray(error.what()).startsWith("JPEG error #"));
            // The message is exactly the prefix and the code, with nothing after the number.
            QCOMPARE(QByteArray(error.what()), "JPEG error #" + QByteArray::number(error.code()));
        }
    }

    // A stream cut short is no error: the picture keeps its size, holds the
    // rows that were there and, below them, what libjpeg itself fills in.
    void streamThatEndsEarlyDecodesAsFarAsItGoes_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::newRow("colour") << false;
        QTest::newRow("grey") << true;
    }
    void streamThatEndsEarlyDecodesAsFarAsItGoes()
    {
        QFETCH(bool, grey);
        const QImage pattern = fixtures::PatternImage(64, 256);
        const QByteArray whole =
            grey ? GreyJpeg(pattern.convertToFormat(QImage::Format_Grayscale8)) : jpeg::Encode(pattern, 90);
        jpeg::DecodeNotes notes;
        // The complete decode is both the reference for the upper rows and the proof that an
        // intact stream leaves endedEarly false. The same notes object then has to turn true for
        // the cut one.
        const QImage complete = jpeg::Decode(whole, &notes);
        QVERIFY(!notes.endedEarly);

        const QByteArray cut = whole.left(whole.size() / 2);
        const QImage decoded = jpeg::Decode(cut, &notes);
        QVERIFY(notes.endedEarly);
        QCOMPARE(decoded.size(), QSize(64, 256));
        QCOMPARE(decoded.format(), complete.format());
        QCOMPARE(decoded, LibjpegRows(cut, grey));
        // The top 16 rows, two rows of 8 x 8 blocks, lie well before the cut and must be untouched
        // by it. The last row, furthest beyond the cut, shows the filling.
        QCOMPARE(decoded.copy(0, 0, 64, 16), complete.copy(0, 0, 64, 16));
        for (int x = 0; x < 64; ++x)
            QCOMPARE(decoded.pixel(x, 255), qRgb(128, 128, 128)); // no coefficients: mid grey
    }

    // The atlas tool's check of a rewritten page: true only for the very
    // pixels Decode gives, compared row by row as they are decoded.
    void decodesToComparesWithTheDecode_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        // Both kinds run through the same six changes, since grey and colour differ in bytes per
        // pixel and in picture format.
        for (const bool grey : {false, true}) {
            const QString kind = grey ? QStringLiteral("grey, ") : QStringLiteral("colour, ");
            QTest::newRow(qPrintable(kind + "its own decode")) << grey << "" << true;
            QTest::newRow(qPrintable(kind + "one pixel off in the last row")) << grey << "pixel" << false;
            QTest::newRow(qPrintable(kind + "one row shorter")) << grey << "size" << false;
            QTest::newRow(qPrintable(kind + "another format")) << grey << "format" << false;
            QTest::newRow(qPrintable(kind + "the stream cut short")) << grey << "cut" << false;
            QTest::newRow(qPrintable(kind + "no stream")) << grey << "garbage" << false;
        }
    }
    void decodesToComparesWithTheDecode()
    {
        QFETCH(bool, grey);
        QFETCH(QString, change);
        QFETCH(bool, same);
        // Neither side is a multiple of 8: 61 = 7 x 8 + 5 and 45 = 5 x 8 + 5, so the last blocks
        // are partly outside the picture.
        const QImage pattern = fixtures::PatternImage(61, 45);
        QByteArray stream = grey ? GreyJpeg(pattern.convertToFormat(QImage::Format_Grayscale8)) : jpeg::Encode(pattern, 90);
        // Decoded before the stream is altered: in the cut and garbage cases the picture must
        // still be that of the intact stream.
        QImage picture = jpeg::Decode(stream);
        // (60, 44) is the bottom right corner, the last pixel of the last row, so a comparison
        // that stops early would miss the change. In the size case the 44 remaining rows all match
        // and the height alone must decide.
        if (change == "pixel")
            picture.setPixel(60, 44, grey ? 0u : qRgb(1, 2, 3));
        else if (change == "size")
            picture = picture.copy(0, 0, 61, 44);
        else if (change == "format")
            picture = picture.convertToFormat(grey ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
        else if (change == "cut")
            stream.chop(stream.size() / 3);
        else if (change == "garbage")
            stream = QByteArray(200, 'x');
        // Garbage has to give false here, where Decode would throw: an exception would fail the
        // test.
        QCOMPARE(jpeg::DecodesTo(stream, picture), same);
    }

    // Two streams compared as they decode, without a picture of either.
    void sameDecodeComparesTwoStreams_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same stream") << "same" << true;
        QTest::newRow("the same coefficients, other Huffman tables") << "optimized" << true;
        QTest::newRow("one pixel changed") << "pixel" << false;
        QTest::newRow("one row shorter") << "shorter" << false;
        QTest::newRow("another quality") << "quality" << false;
        QTest::newRow("the second cut short") << "cut" << false;
        QTest::newRow("the first cut short") << "first cut" << false;
        QTest::newRow("no stream") << "garbage" << false;
    }
    void sameDecodeComparesTwoStreams()
    {
        QFETCH(QString, second);
        QFETCH(bool, same);
        const QImage pattern = fixtures::PatternImage(61, 45).convertToFormat(QImage::Format_RGB888);
        QByteArray one = Written(pattern, false);
        // The two arrays share their bytes until one is changed, so chopping either leaves the
        // other whole.
        QByteArray two = one;
        if (second == "optimized")
            two = Written(pattern, true);
        else if (second == "pixel") {
            QImage changed = pattern;
            // The exclusive or inverts each channel, 10 becoming 245 for example. It also clears
            // the alpha bits, which Format_RGB888 does not store.
            changed.setPixel(60, 44, qRgb(255, 255, 255) ^ changed.pixel(60, 44));
            two = Written(changed, false);
        } else if (second == "shorter")
            two = Written(pattern.copy(0, 0, 61, 44), false);
        else if (second == "quality")
            two = Written(pattern, false, 89);
        else if (second == "cut")
            two.chop(two.size() / 3);
        else if (second == "first cut")
            one.chop(one.size() / 3);
        else if (second == "garbage")
            two = QByteArray(200, 'x');
        // Guards the table: a change that left the bytes alone, or a misspelt name that matched no
        // branch, would otherwise compare a stream with itself.
        QVERIFY(one != two || second == "same");
        // Asked both ways round, so that the answer does not depend on which stream is shorter,
        // damaged or read first.
        QCOMPARE(jpeg::SameDecode(one, two), same);
        QCOMPARE(jpeg::SameDecode(two, one), same);
    }

    // A decode made smaller in the DCT domain gives what libjpeg's own scaled
    // decode gives, at the size libjpeg rounds up to.
    void decodeScaledIsLibjpegsScaledDecode_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<QSize>("size");
        for (const bool grey : {false, true}) {
            const char* kind = grey ? "grey" : "colour";
            QTest::addRow("%s, whole", kind) << grey << 1 << QSize(61, 45);
            // Sizes round up: 61 / 2 = 30.5 gives 31 and 45 / 2 = 22.5 gives 23; an eighth gives
            // 7.6 and 5.6, so 8 x 6.
            QTest::addRow("%s, half", kind) << grey << 2 << QSize(31, 23);
            QTest::addRow("%s, quarter", kind) << grey << 4 << QSize(16, 12);
            QTest::addRow("%s, eighth", kind) << grey << 8 << QSize(8, 6);
        }
    }
    void decodeScaledIsLibjpegsScaledDecode()
    {
        QFETCH(bool, grey);
        QFETCH(int, denominator);
        QFETCH(QSize, size);
        const QImage pattern = fixtures::PatternImage(61, 45);
        const QByteArray stream =
            grey ? GreyJpeg(pattern.convertToFormat(QImage::Format_Grayscale8)) : jpeg::Encode(pattern, 90);
        jpeg::DecodeNotes notes;
        // Set to true beforehand, so the check below proves that DecodeScaled clears the flag for
        // an intact stream and does not merely leave it alone.
        notes.endedEarly = true;
        const QImage scaled = jpeg::DecodeScaled(stream, denominator, &notes);
        QCOMPARE(scaled.size(), size);
        QVERIFY(!notes.endedEarly);
        QCOMPARE(scaled, LibjpegRows(stream, grey, unsigned(denominator)));
        if (denominator == 1)
            QCOMPARE(scaled, jpeg::Decode(stream));

        // At each scale a cut stream is noted and not thrown, while bytes that are no JPEG throw,
        // as with the full-size Decode.
        QByteArray cut = stream;
        cut.chop(cut.size() / 3);
        jpeg::DecodeScaled(cut, denominator, &notes);
        QVERIFY(notes.endedEarly);
        QVERIFY_THROWS_EXCEPTION(JpegError, jpeg::DecodeScaled(QByteArray(200, 'x'), denominator));
    }

    void pictureLargerThanTheMachineIsRefusedBeforeAllocating()
    {
        // A header that declares 65500 x 65500 pixels: 16 GiB as a bitmap.
        QByteArray bytes = fixtures::PatternJpeg(8, 8);
        // After the marker come two length bytes and one precision byte, so the height sits at
        // offsets 5 and 6 and the width at 7 and 8, high byte first. 0xFFDC is 255 x 256 + 220 =
        // 65500, the largest side libjpeg accepts; a larger one would be refused for that reason
        // instead.
        const int sof = int(bytes.indexOf("\xFF\xC0"));
        QVERIFY(sof > 0);
        bytes[sof + 5] = char(0xFF);
        bytes[sof + 6] = char(0xDC);
        bytes[sof + 7] = char(0xFF);
        bytes[sof + 8] = char(0xDC);
        QCOMPARE(jpeg::ReadHeader(bytes).width, 65500);
        // The first factor is widened because 65500 x 65500 x 4 = 17,161,000,000 does not fit in
        // 32 bits. A machine whose budget covers that would really try to decode, so the test is
        // skipped there.
        if (qint64(65500) * 65500 * 4 <= jpeg::DecodeBudget())
            QSKIP("this machine could hold the picture");
        QVERIFY_THROWS_EXCEPTION(KandreloError, jpeg::Decode(bytes));
    }

    void codePageRoundTripsEveryByte()
    {
        QByteArray all(256, Qt::Uninitialized);
        // The counter is an int because a byte could not reach 256 and the loop would not end.
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        // Windows-1250 leaves a few bytes unassigned. Decode must give those distinct characters
        // too, which Encode turns back into the same bytes.
        QCOMPARE(cp1250::Encode(cp1250::Decode(all)).value(), all);
    }

    void codePageKnowsHungarianLetters()
    {
        const QString text = QStringLiteral("Árvíztűrő tükörfúrógép ŐŰ");
        const QByteArray bytes = cp1250::Encode(text).value();
        // One byte per letter, so an index in the text is also the index in the bytes. The casts
        // to uchar below matter because char may be signed, which would make 0xED negative.
        QCOMPARE(bytes.size(), text.size());
        QCOMPARE(uchar(bytes[3]), uchar(0xED)); // í
        QCOMPARE(uchar(bytes[6]), uchar(0xFB)); // ű
        QCOMPARE(uchar(bytes[8]), uchar(0xF5)); // ő
        QCOMPARE(cp1250::Decode(bytes), text);
    }

    void codePageRefusesWhatItCannotHold()
    {
        QVERIFY(!cp1250::Encode(QStringLiteral("Kraków ąę 日本")).has_value());
        // Counted from zero, "Kraków ąę " fills 0 to 9, so the first Japanese character is at 10.
        // The Polish letters are in the code page, and without the Japanese ones the result is -1.
        QCOMPARE(cp1250::FirstUnencodable(QStringLiteral("Kraków ąę 日本")), 10);
        QCOMPARE(cp1250::FirstUnencodable(QStringLiteral("Kraków ąę")), -1);
    }
};

// No GUI application is created: QImage and the codecs work without one, so these tests need no
// display.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
