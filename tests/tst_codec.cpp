// The JPEG codec and the Windows-1250 code page.
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"

#include <QTest>

#include <jpeglib.h>

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void colourStreamDecodesToRgb32()
    {
        // Four flat quadrants: red, green, blue, white; odd size on purpose.
        QImage source(37, 23, QImage::Format_RGB32);
        const QRgb colours[4] = {qRgb(220, 20, 30), qRgb(20, 200, 40), qRgb(30, 40, 210), qRgb(255, 255, 255)};
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, colours[(y < 12 ? 0 : 2) + (x < 16 ? 0 : 1)]);
        const QImage decoded = jpeg::Decode(jpeg::Encode(source, 100));
        QCOMPARE(decoded.format(), QImage::Format_RGB32);
        QCOMPARE(decoded.size(), source.size());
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
        // libjpeg writes a one-component file for grey input; build one by hand.
        QImage grey(20, 10, QImage::Format_Grayscale8);
        grey.fill(128);
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = 20;
        info.image_height = 10;
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = grey.scanLine(int(info.next_scanline));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
        free(buffer);

        const QImage decoded = jpeg::Decode(bytes);
        QCOMPARE(decoded.format(), QImage::Format_Grayscale8);
        QCOMPARE(decoded.pixelColor(5, 5).red(), 128);
    }

    void encodeWritesABaselineJfifFile_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("1") << 1;
        QTest::newRow("95") << 95;
        QTest::newRow("100") << 100;
    }
    void encodeWritesABaselineJfifFile()
    {
        QFETCH(int, quality);
        const QByteArray bytes = jpeg::Encode(fixtures::PatternImage(40, 30), quality);
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF\xE0"));
        QCOMPARE(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
        QVERIFY(bytes.contains("\xFF\xC0")); // baseline frame header
        QVERIFY(!bytes.contains("\xFF\xC2"));
        QCOMPARE(jpeg::ReadHeader(bytes).width, 40);
        QCOMPARE(jpeg::ReadHeader(bytes).components, 3);
    }

    void badStreamsThrowJpegErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = fixtures::PatternJpeg(64, 64);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("hello, this is not a picture");
        QTest::newRow("header only") << good.left(200);
        QTest::newRow("ends early") << good.left(good.size() / 2);
    }
    void badStreamsThrowJpegErrors()
    {
        QFETCH(QByteArray, bytes);
        try {
            jpeg::Decode(bytes);
            QFAIL("no error");
        } catch (const JpegError& error) {
            QVERIFY(QByteArray(error.what()).startsWith("JPEG error #"));
            QCOMPARE(QByteArray(error.what()), "JPEG error #" + QByteArray::number(error.code()));
        }
    }

    void pictureLargerThanTheMachineIsRefusedBeforeAllocating()
    {
        // A header that declares 65500 x 65500 pixels: 16 GiB as a bitmap.
        QByteArray bytes = fixtures::PatternJpeg(8, 8);
        const int sof = int(bytes.indexOf("\xFF\xC0"));
        QVERIFY(sof > 0);
        bytes[sof + 5] = char(0xFF);
        bytes[sof + 6] = char(0xDC);
        bytes[sof + 7] = char(0xFF);
        bytes[sof + 8] = char(0xDC);
        QCOMPARE(jpeg::ReadHeader(bytes).width, 65500);
        if (qint64(65500) * 65500 * 4 <= jpeg::DecodeBudget())
            QSKIP("this machine could hold the picture");
        QVERIFY_THROWS_EXCEPTION(KandreloError, jpeg::Decode(bytes));
    }

    void codePageRoundTripsEveryByte()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QCOMPARE(cp1250::Encode(cp1250::Decode(all)).value(), all);
    }

    void codePageKnowsHungarianLetters()
    {
        const QString text = QStringLiteral("Árvíztűrő tükörfúrógép ŐŰ");
        const QByteArray bytes = cp1250::Encode(text).value();
        QCOMPARE(bytes.size(), text.size());
        QCOMPARE(uchar(bytes[3]), uchar(0xED)); // í
        QCOMPARE(uchar(bytes[6]), uchar(0xFB)); // ű
        QCOMPARE(uchar(bytes[8]), uchar(0xF5)); // ő
        QCOMPARE(cp1250::Decode(bytes), text);
    }

    void codePageRefusesWhatItCannotHold()
    {
        QVERIFY(!cp1250::Encode(QStringLiteral("Kraków ąę 日本")).has_value());
        QCOMPARE(cp1250::FirstUnencodable(QStringLiteral("Kraków ąę 日本")), 10);
        QCOMPARE(cp1250::FirstUnencodable(QStringLiteral("Kraków ąę")), -1);
    }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
