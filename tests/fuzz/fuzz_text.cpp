// The reader of Kandrelo.TXT on arbitrary bytes: what it takes lies inside
// the atlas's pages, and writes back to the same labels.
#include "app/core/pagetext.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<QSize> pages = {QSize(1000, 800), QSize(500, 500), QSize(0, 0)};
    const pagetext::SideFile read = pagetext::ReadSideFile(bytes, pages);
    for (const pagetext::Label& label : read.labels) {
        const QSize page = pages[size_t(label.page - 1)];
        if (label.x + label.width > page.width() || label.y + label.height > page.height() || label.width < 1)
            std::abort();
    }
    if (pagetext::ReadSideFile(pagetext::WriteSideFile(read.labels), pages).labels != read.labels)
        std::abort();
    return 0;
}
