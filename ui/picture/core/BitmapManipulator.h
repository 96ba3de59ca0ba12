#pragma once

class QByteArray;
class QImage;

// Turns a 24- or 32-bit bitmap grey in place: each pixel becomes the plain mean
// of its three colours (and, at 32 bits, a fourth byte of 0). Other formats stay as they are.
void GrayBitmap(QImage& Bitmap);

// The JPEG export of the page that stream holds, as the export of the page
// decoded whole writes it (with grey, each pixel the mean of GrayBitmap), the
// page read and encoded a batch of rows at a time: a page of any size is
// exported within a few of its rows. Throws what the decode or encode throws.
QByteArray ExportStream(const QByteArray& stream, bool grey, int quality);
