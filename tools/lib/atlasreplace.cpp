#include "tools/lib/atlasreplace.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace atlas {

namespace {

// One rename done, to be undone on failure.
struct Done {
    QString from;
    QString to;
};

void Rename(const QString& from, const QString& to, std::vector<Done>& done)
{
    if (!QFile::rename(from, to))
        throw KandreloError(QStringLiteral("cannot rename %1 to %2").arg(from, to));
    done.push_back({from, to});
}

} // namespace

void ReplaceAtlasFiles(const std::vector<Replacement>& files, const std::function<void(int step)>& beforeStep)
{
    const QString suffix = QStringLiteral(".old-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::vector<QString> asides;
    std::vector<Done> done;
    int step = 0;
    const auto next = [&] {
        if (beforeStep)
            beforeStep(step);
        ++step;
    };
    try {
        for (const Replacement& file : files) {
            next();
            if (QFileInfo::exists(file.current)) {
                asides.push_back(file.current + suffix);
                Rename(file.current, asides.back(), done);
            }
            next();
            Rename(file.replacement, file.current, done);
        }
    } catch (...) {
        for (auto undo = done.rbegin(); undo != done.rend(); ++undo)
            QFile::rename(undo->to, undo->from);
        throw;
    }
    for (const QString& aside : asides)
        QFile::remove(aside);
}

} // namespace atlas
