#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>

#include <memory>

// JPEG 2000 held in memory (a JP2/JPX file or a bare J2K codestream, as a
// PDF's JPXDecode stream holds it) decoded with OpenJPEG band by band: each
// band of rows is decoded on its own, so that memory stays one band of the
// decoder's samples however large the picture. Rows come out as 8-bit grey or
// RGB; 16-bit samples are rounded, sYCC becomes RGB, CMYK becomes RGB as the
// viewer shows a CMYK JPEG, alpha is laid over white. The density is left to
// the caller (the JP2 resolution box, or where a PDF page places the image).
namespace atlas {

// Throws KandreloError with the reason when the bytes are no JPEG 2000 that
// OpenJPEG reads, when a band would need more memory than limits allow, or
// (between bands) when the page's time is spent.
std::unique_ptr<RowSource> OpenJp2Bytes(QByteArray bytes, const SourceLimits& limits = {});

} // namespace atlas
