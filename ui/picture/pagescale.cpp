/*
 * Answers what scale and dots per inch a page has, from one cached State that belongs to a single
 * atlas. The lookups and Set reach it through Current(), which fills it again when the atlas key
 * or the data folder has changed. The reader's scales and the side file's stay in separate maps,
 * so that SetByReader can tell them apart.
 */
#include "ui/picture/pagescale.h"

#include "app/adatok.h"
#include "app/core/datafiles.h"
#include "app/core/pagescales.h"
#include "app/core/readerstate.h"
#include "app/core/statefiles.h"
#include "platform/core/userfile.h"
#include "platform/messagedialog.h"
#include "ui/picture/core/posterlayout.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <map>

namespace pagescale {

namespace {

struct Loaded {
    QByteArray atlas; // the atlas the scales belong to: its key and its folder
    pagescales::Scales side;
    pagescales::Scales reader;
    // Filled page by page by Dpi(); an empty optional records a header that names no density.
    std::map<int32_t, std::optional<int>> dpi;
};
Loaded State;

void Warn(const QString& path, const QString& what)
{
    std::fprintf(stderr, "Kandrelo: %s: %s\n", qPrintable(path), qPrintable(what));
}

void WarnLines(const QString& path, const QStringList& bad)
{
    for (const QString& line : bad)
        Warn(path, line + QStringLiteral("; left out"));
}

// Every failure ends in an empty map, so a bad side file costs its scales but stops nothing; all
// but a missing file are told on stderr.
pagescales::Scales ReadSideFile()
{
    const QString path = atlas::ResolveDataFile(DataPath, pagescales::kSideFileName);
    if (path.isEmpty())
        return {};
    const userfile::Contents contents = userfile::Read(path, pagescales::kMaxFileBytes);
    using Outcome = userfile::Contents::Outcome;
    switch (contents.outcome) {
    case Outcome::Read: {
        const pagescales::SideFile read = pagescales::ReadSideFile(contents.bytes, PageCount);
        WarnLines(path, read.bad);
        return read.scales;
    }
    case Outcome::Missing:
        return {};
    case Outcome::NotAFile:
        Warn(path, QStringLiteral("not a file; no scales read"));
        return {};
    case Outcome::TooBig:
        Warn(path, QStringLiteral("too big; no scales read"));
        return {};
    case Outcome::Unreadable:
        Warn(path, contents.error + QStringLiteral("; no scales read"));
        return {};
    }
    return {};
}

Loaded& Current()
{
    // The same atlas in another folder may have another side file.
    const QByteArray key = LoadedAtlasKey + '\n' + DataPath.toUtf8();
    // The key holds at least its newline, so a fresh State, whose atlas is empty, never matches
    // and is loaded on first use. Replacing State whole also drops the densities of the former
    // atlas.
    if (State.atlas != key) {
        State = Loaded();
        State.atlas = key;
        State.side = ReadSideFile();
        State.reader = statefiles::LoadScales(StateFiles(), true);
    }
    return State;
}

} // namespace

int64_t Of(int32_t page)
{
    const Loaded& loaded = Current();
    // The order gives precedence: with 25000 from the reader and 50000 in the side file, the
    // page's scale is 25000.
    for (const pagescales::Scales* scales : {&loaded.reader, &loaded.side}) {
        const auto found = scales->find(page);
        if (found != scales->end())
            return found->second;
    }
    return 0;
}

bool SetByReader(int32_t page)
{
    return Current().reader.count(page) != 0;
}

void Set(int32_t page, int64_t scale)
{
    // A page or scale out of range is dropped silently, before any file is touched.
    if (page < 1 || page > PageCount || scale < pagescales::kMinScale || scale > pagescales::kMaxScale)
        return;
    Loaded& loaded = Current();
    statefiles::EditedScales edited = statefiles::EditScales(StateFiles(), page, scale);
    // Taken over even when the file was busy or the write failed; the messages below only report
    // that.
    loaded.reader = std::move(edited.scales);
    if (edited.busy)
        ShowErrorDialog(QStringLiteral("A méretarányt most nem tudom megváltoztatni: egy másik Kandrelo-ablak "
                                       "5 másodperce fogja az atlasz fájljait. Próbáld újra egy kicsit később."));
    else if (edited.written.Failed())
        ShowErrorDialog(userfile::FailureText(StateFiles().ScalesPath(), edited.written) +
                        QStringLiteral("\nA méretarány a következő indításkor nem lesz meg."));
}

int Dpi(int32_t page, bool* known)
{
    Loaded& loaded = Current();
    auto found = loaded.dpi.find(page);
    // The page head is read once per page and atlas, also when it yields nothing; page numbers
    // below 1 skip the read and get the default.
    if (found == loaded.dpi.end())
        found = loaded.dpi.emplace(page, page >= 1 ? poster::HeaderDensity(ReadPageHead(page)) : std::nullopt).first;
    if (known)
        *known = found->second.has_value();
    return found->second.value_or(poster::kDefaultDpi);
}

void Reload()
{
    // The next call of Current() finds no matching key and loads both files again.
    State = Loaded();
}

} // namespace pagescale
