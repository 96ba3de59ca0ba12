#pragma once

#include <QByteArray>

// A page turned as TOC.txt asks (r90, r180, r270: clockwise), losslessly:
// the DCT coefficients are moved, not decoded and encoded again, with
// TurboJPEG's transform (libjpeg-turbo's transupp). Every marker goes along.
namespace atlas {

struct TurnedPage {
    QByteArray jpeg;
    // The partial column or row of MCUs at the page's right or bottom edge that
    // the turn would bring to the left or the top cannot be moved losslessly
    // and is dropped (TJXOPT_TRIM): fewer than 8 or 16 pixels. Counted in the
    // turned page: its width and height short of the whole page turned.
    int droppedColumns = 0;
    int droppedRows = 0;
};

// degrees is 90, 180 or 270. Throws KandreloError with TurboJPEG's words when
// the stream cannot be turned.
TurnedPage TurnPage(const QByteArray& jpeg, int degrees);

} // namespace atlas
