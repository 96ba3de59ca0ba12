#pragma once

#include <QRect>
#include <QString>

namespace atlas {

// A word read on a page: by OCR, or from a PDF's or DjVu's text layer.
// (Kept apart from pagewords.h, which the PDF source, built as C++17 for
// qpdf's headers under clang, cannot include.)
struct PageWord {
    QRect box;          // in the page's pixels
    int angle = 0;      // as a label's: 0, or 90 (reads upwards) or 270 (reads downwards)
    int confidence = 0; // 0 ... 100; a text layer's words are sure: 100
    QString text;
};

} // namespace atlas
