#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>

#include <memory>

// JPEG 2000 held in memory (a JP2/JPX file or a bare J2K codestream, as a
// PDF's JPXDecode stream holds it) read as a JPEG 2000 file is (jp2source.h),
// a band of rows at a time. The density is left to the caller (where a PDF
// page places the image).
namespace atlas {

// Throws KandreloError with the reason when the bytes are no JPEG 2000 that
// OpenJPEG reads, when a band would need more memory than limits allow, or
// (between bands) when the page's time is spent.
std::unique_ptr<RowSource> OpenJp2Bytes(QByteArray bytes, const SourceLimits& limits = {});

} // namespace atlas
