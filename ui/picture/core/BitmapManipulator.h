#pragma once

class QImage;

// Turns a 24- or 32-bit bitmap grey in place: each pixel becomes the plain mean
// of its three colours (and, at 32 bits, a fourth byte of 0). Other formats stay as they are.
void GrayBitmap(QImage& Bitmap);
