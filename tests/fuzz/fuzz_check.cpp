// `kandrelo-pack check` on an atlas folder whose two files are arbitrary bytes.
#include "tests/fuzz/fuzz_common.h"
#include "tools/lib/pack.h"
#include "platform/core/jpegcodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jpeg::SetDecodeBudget(fuzzing::kDecodeBudget);
    static QTemporaryDir dir;
    auto [catalogue, archive] = fuzzing::SplitInTwo(data, size);
    Write(dir.filePath(QStringLiteral("Kandrelo.LBR")), catalogue);
    Write(dir.filePath(QStringLiteral("Kandrelo.DAT")), archive);
    // One thread: the same checks, and every run of an input goes the same way.
    const atlas::CheckResult result = atlas::CheckAtlas(dir.path(), {1, {}});
    (void)result;
    return 0;
}
