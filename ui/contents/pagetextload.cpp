#include "ui/contents/pagetextload.h"

#include "app/adatok.h"
#include "app/core/datafiles.h"
#include "app/core/pagetext.h"
#include "platform/core/userfile.h"
#include "platform/core/workers.h"
#include "ui/contents/core/pagefind.h"

#include <QSize>

#include <cstdio>
#include <future>
#include <memory>

namespace pagetextload {

namespace {

struct Read {
    std::shared_ptr<const pagefind::Index> labels; // null when there are none
    QString path;
    QStringList notes;
};

struct Loading {
    QByteArray atlas; // the atlas read: its key and its folder
    std::future<Read> coming;
    Read read;
    bool done = false;
    bool noted = false;
};
Loading State;

// The largest page a JPEG can hold: the viewer knows a page's size only once it
// is decoded, so a box is checked against its page when the page is on show.
constexpr int kLargestSide = 65535;

Read ReadFile(const QString& folder, int32_t pages)
{
    Read read;
    read.path = atlas::ResolveDataFile(folder, pagetext::kSideFileName);
    if (read.path.isEmpty())
        return read;
    const userfile::Contents contents = userfile::Read(read.path, pagetext::kMaxFileBytes);
    using Outcome = userfile::Contents::Outcome;
    switch (contents.outcome) {
    case Outcome::Read: {
        pagetext::SideFile side =
            pagetext::ReadSideFile(contents.bytes, std::vector<QSize>(size_t(std::max(pages, 0)), QSize(kLargestSide, kLargestSide)));
        for (const QString& line : side.bad)
            read.notes << line + QStringLiteral("; left out");
        if (!side.labels.empty())
            read.labels = std::make_shared<const pagefind::Index>(pagefind::MakeIndex(std::move(side.labels)));
        return read;
    }
    case Outcome::Missing:
        return read;
    case Outcome::NotAFile:
        read.notes << QStringLiteral("not a file; the pages' text not read");
        return read;
    case Outcome::TooBig:
        read.notes << QStringLiteral("too big; the pages' text not read");
        return read;
    case Outcome::Unreadable:
        read.notes << contents.error + QStringLiteral("; the pages' text not read");
        return read;
    }
    return read;
}

QByteArray AtlasKey()
{
    // The same atlas in another folder may have another side file.
    return LoadedAtlasKey + '\n' + DataPath.toUtf8();
}

} // namespace

void Start()
{
    const QByteArray key = AtlasKey();
    if (State.atlas == key)
        return;
    if (State.coming.valid())
        State.coming.wait(); // the reading of the atlas before: its folder is no longer on show
    State = Loading();
    State.atlas = key;
    const QString folder = DataPath;
    const int32_t pages = PageCount;
    State.coming = workers::RunOwnFor([folder, pages] { return ReadFile(folder, pages); });
    if (!State.coming.valid()) {
        State.read = ReadFile(folder, pages);
        State.done = true;
    }
}

std::shared_ptr<const pagefind::Index> Labels()
{
    Start();
    if (!State.done) {
        State.read = State.coming.get();
        State.done = true;
    }
    if (!State.noted) {
        State.noted = true;
        for (const QString& note : State.read.notes)
            std::fprintf(stderr, "Kandrelo: %s: %s\n", qPrintable(State.read.path), qPrintable(note));
    }
    return State.read.labels;
}

} // namespace pagetextload
