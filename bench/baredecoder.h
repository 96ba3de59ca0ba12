#pragma once

#include <QtGlobal>

#include <vector>

class QByteArray;

namespace bench {

// The bare limit a page load is compared with: libjpeg-turbo alone decoding
// a stream from memory with the viewer's settings (accurate integer method,
// smooth upsampling, 32-bit BGRX output) into one reused buffer of 16 rows.
class BareDecoder {
public:
    // Throws std::runtime_error on a stream libjpeg rejects.
    void Decode(const QByteArray& jpeg);

private:
    std::vector<uchar> rows_;
};

} // namespace bench
