// The session, bookmark and recent-atlas readers on arbitrary bytes: a value
// that passes must write back to the same value.
#include "app/core/readerstate.h"
#include "app/core/recentatlases.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const readerstate::Atlas atlas{"0123456789abcdef0123456789abcdef", 50, 80};
    const auto session = readerstate::ReadSession(bytes, atlas);
    // Refused input leaves no value and is passed over, so only what the reader accepted has to
    // survive the round trip.
    if (session.value) {
        // Written under the key the first read was given and read against the same atlas, so a
        // refusal here is as much a failure as a changed value.
        const auto again = readerstate::ReadSession(readerstate::WriteSession(*session.value, atlas.key), atlas);
        // The empty case is tested first, since dereferencing a missing value is undefined; the
        // abort is what the fuzzer records as a finding.
        if (!again.value || !(*again.value == *session.value))
            std::abort();
    }
    const auto bookmarks = readerstate::ReadBookmarks(bytes, atlas);
    if (bookmarks.value) {
        const auto again = readerstate::ReadBookmarks(readerstate::WriteBookmarks(*bookmarks.value, atlas.key), atlas);
        if (!again.value || !(*again.value == *bookmarks.value))
            std::abort();
    }
    const recentatlases::Read recent = recentatlases::ReadList(bytes);
    if (recent.value) {
        const recentatlases::Read again = recentatlases::ReadList(recentatlases::Write(*recent.value));
        if (!again.value || *again.value != *recent.value)
            std::abort();
    }
    return 0;
}
