// Finding a place among 10000 entries: folding the titles once, the pure
// filter, and each keystroke in the find bar with the tree filtered, laid
// out and painted. Finding a name among a million labels on the pages: their
// reading and folding, and each keystroke with the hits listed.
#include "app/adatok.h"
#include "app/core/pagetext.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/cp1250.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/core/pagefind.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/pagetextload.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

// What a reader types into each catalogue, a key at a time, and then takes
// back again: from nearly every entry matching down to a few and back.
const char* TypedText(Catalogue catalogue)
{
    return catalogue == Catalogue::Flat ? "terkeplap 99" : "szelveny 7 telep";
}

findmatch::Index LoadedIndex()
{
    std::vector<QString> titles;
    std::vector<int32_t> parents;
    for (int32_t i = 0; i < DataBaseCount; ++i) {
        titles.push_back(DataBase[size_t(i)].Title);
        parents.push_back(DataBase[size_t(i)].Parent);
    }
    return findmatch::MakeIndex(titles, parents);
}

void FoldTitles(benchmark::State& state)
{
    SharedViewer(Catalogue::Nested);
    std::vector<double> folds;
    for (auto _ : state) {
        Stopwatch watch;
        const findmatch::Index index = LoadedIndex();
        folds.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(folds.back() / 1000);
        benchmark::DoNotOptimize(index.folded.data());
    }
    Figure("find_fold_titles", Median(folds), "ms");
}

void PureFilter(benchmark::State& state)
{
    SharedViewer(Catalogue::Nested);
    const findmatch::Index index = LoadedIndex();
    const std::string typed = TypedText(Catalogue::Nested);
    std::vector<double> filters;
    size_t n = 0;
    for (auto _ : state) {
        const QStringList words = findmatch::Words(QString::fromLatin1(typed.substr(0, 1 + n++ % typed.size())));
        Stopwatch watch;
        const std::vector<findmatch::Shown> shown = findmatch::Filter(index, words);
        filters.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(filters.back() / 1000);
        benchmark::DoNotOptimize(shown.data());
    }
    Figure("find_filter_pure", Median(filters), "ms");
}

void Key(QWidget& widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &release);
}

// Each keystroke from its key event to the filtered tree laid out and painted.
void Keystrokes(benchmark::State& state, const std::string& name, Catalogue catalogue)
{
    SharedViewer(catalogue);
    TFindBar& bar = *LibraryForm->FindBar;
    QTreeWidget& tree = *LibraryForm->TreeView1;
    QLineEdit& edit = *bar.FindEdit;
    const std::string typed = TypedText(catalogue);
    std::vector<std::vector<double>> strokes(2 * typed.size());
    std::vector<std::vector<double>> cpu(2 * typed.size());
    for (auto _ : state) {
        bar.Open();
        ProcessEvents();
        double total = 0;
        for (size_t k = 0; k < strokes.size(); ++k) {
            Stopwatch watch;
            if (k < typed.size())
                Key(edit, QChar(typed[k]).toUpper().unicode(), QString(QChar(typed[k])));
            else
                Key(edit, Qt::Key_Backspace, QString());
            tree.viewport()->repaint();
            const Sample took = watch.Elapsed();
            strokes[k].push_back(took.wallMs);
            cpu[k].push_back(took.userMs + took.systemMs);
            total += strokes[k].back();
        }
        if (!edit.text().isEmpty())
            throw std::runtime_error("the typed text was not taken back");
        state.SetIterationTime(total / 1000);
        bar.Close();
        ProcessEvents();
    }
    // Each keystroke's median over the runs; the figure is the slowest keystroke.
    auto slowestOf = [](const std::vector<std::vector<double>>& runs) {
        double slowest = 0;
        for (const std::vector<double>& times : runs)
            slowest = std::max(slowest, Median(times));
        return slowest;
    };
    std::vector<double> all;
    for (const std::vector<double>& times : strokes)
        all.push_back(Median(times));
    const double slowest = slowestOf(strokes);
    Figure(name + "_median", Median(all), "ms");
    Figure(name + "_slowest", slowest, "ms");
    // The same in CPU time of the user-interface thread, which other work on the machine does not stretch.
    Figure(name + "_slowest_cpu", slowestOf(cpu), "ms");
    Target(name + "_slowest", slowest, 15, "ms");
}

constexpr int kLabels = 1000000;
constexpr int kLabelPages = 64; // a page holds at most pagetext::kMaxLabelsPerPage

// Place names of two to four Hungarian syllables, a third of them with the
// kind of place after them: a million of them repeat many a name, as a
// county's maps do. With every label the same town and a number, every label
// matches its first letter.
std::vector<pagetext::Label> MillionLabels(bool everyOneAlike)
{
    static const char* const syllables[] = {"ba", "la", "ton", "fü", "red", "győ", "sze", "ke", "vár", "hel", "ka",
                                            "po", "sár", "mo", "kis", "nagy", "ó", "új", "föl", "al", "sza", "bad",
                                            "ta", "va", "csa", "ri", "be", "reg", "szent", "mi", "hály", "ist", "ván",
                                            "kő", "rös", "du", "na", "ge", "zsé", "bö", "gyü", "he", "te", "ny"};
    static const char* const kinds[] = {"patak", "hegy", "tető", "utca", "tó", "erdő", "puszta", "dűlő"};
    std::mt19937 random(42);
    std::vector<pagetext::Label> labels;
    labels.reserve(kLabels);
    for (int i = 0; i < kLabels; ++i) {
        QString text;
        if (everyOneAlike) {
            text = QStringLiteral("Kőszeg %1").arg(i);
        } else {
            const int count = 2 + int(random() % 3);
            for (int k = 0; k < count; ++k)
                text += QString::fromUtf8(syllables[random() % std::size(syllables)]);
            text[0] = text[0].toUpper();
            if (random() % 3 == 0)
                text += QLatin1Char(' ') + QString::fromUtf8(kinds[random() % std::size(kinds)]);
        }
        labels.push_back({1 + i % kLabelPages, int(random() % 360), int(random() % 280), 40, 12, 0, 90, text});
    }
    return labels;
}

// An atlas of kLabelPages small pages, one entry each, with a million labels.
class LabelAtlas {
public:
    explicit LabelAtlas(bool everyOneAlike)
    {
        QImage page(400, 300, QImage::Format_RGB32);
        page.fill(qRgb(230, 220, 190));
        const atlas::AtlasPage written{jpeg::Encode(page, 85), atlas::MakeQuickPicture(page)};
        std::vector<atlas::CatalogueRecord> records;
        for (int p = 1; p <= kLabelPages; ++p)
            records.push_back({p, 0, *cp1250::Encode(QStringLiteral("Lap %1").arg(p))});
        atlas::WriteAtlas(dir_.path(), records, std::vector<atlas::AtlasPage>(kLabelPages, written));
        QFile side(dir_.path() + QLatin1Char('/') + pagetext::kSideFileName);
        const QByteArray text = pagetext::WriteSideFile(MillionLabels(everyOneAlike));
        if (!side.open(QIODevice::WriteOnly) || side.write(text) != text.size())
            throw std::runtime_error("Kandrelo.TXT could not be written");
    }
    QString Dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Reading and folding Kandrelo.TXT of a million labels, on a worker.
void LoadPageText(benchmark::State& state)
{
    const std::vector<pagetext::Label> labels = MillionLabels(false);
    const QByteArray file = pagetext::WriteSideFile(labels);
    const std::vector<QSize> sizes(kLabelPages, QSize(400, 300));
    std::vector<double> loads;
    for (auto _ : state) {
        Stopwatch watch;
        pagefind::Index index = pagefind::MakeIndex(pagetext::ReadSideFile(file, sizes).labels);
        loads.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(loads.back() / 1000);
        if (index.labels.size() != size_t(kLabels))
            throw std::runtime_error("the million labels did not read back");
    }
    Figure("find_pagetext_load", Median(loads), "ms");
}

// Each keystroke in the find bar over a million labels, from its key event to
// the tree and the hits' list painted; the first keystroke's wait for the
// labels is measured on its own, and is not one of them.
void PageKeystrokes(benchmark::State& state, const std::string& name, bool everyOneAlike, const QString& typed)
{
    CloseSharedViewer();
    const LabelAtlas atlas(everyOneAlike);
    const auto viewer = std::make_unique<Viewer>(atlas.Dir(), QSize(2400, 1500));
    TFindBar& bar = *LibraryForm->FindBar;
    QLineEdit& edit = *bar.FindEdit;
    std::vector<std::vector<double>> strokes(2 * size_t(typed.size()) + 1);
    std::vector<double> waits;
    for (auto _ : state) {
        Stopwatch waited;
        bar.Open();
        if (!pagetextload::Labels())
            throw std::runtime_error("the labels were not read");
        waits.push_back(waited.Elapsed().wallMs);
        ProcessEvents();
        double total = 0;
        for (size_t k = 0; k < strokes.size(); ++k) {
            Stopwatch watch;
            if (k < size_t(typed.size()))
                Key(edit, typed[qsizetype(k)].toUpper().unicode(), QString(typed[qsizetype(k)]));
            else if (k < 2 * size_t(typed.size()))
                Key(edit, Qt::Key_Backspace, QString());
            else // ten thousand characters pasted at once
                edit.setText(QString(10000, typed.front()));
            LibraryForm->TreeView1->viewport()->repaint();
            bar.PageList->viewport()->repaint();
            strokes[k].push_back(watch.Elapsed().wallMs);
            total += strokes[k].back();
            if (k == 0 && bar.PageHits().labels == 0)
                throw std::runtime_error("the first letter found no label");
        }
        state.SetIterationTime(total / 1000);
        bar.Close();
        ProcessEvents();
    }
    double slowest = 0;
    for (const std::vector<double>& times : strokes)
        slowest = std::max(slowest, Median(times));
    Figure(name + "_first_wait", waits.front(), "ms");
    Figure(name + "_slowest", slowest, "ms");
    Target(name + "_slowest", slowest, 15, "ms");
}

void PageKeystrokesNames(benchmark::State& state)
{
    PageKeystrokes(state, "find_pages_keystroke", false, QStringLiteral("kisbalaton patak"));
}
void PageKeystrokesAllMatch(benchmark::State& state)
{
    PageKeystrokes(state, "find_pages_keystroke_all", true, QStringLiteral("koszeg"));
}

void KeystrokesNested(benchmark::State& state) { Keystrokes(state, "find_keystroke_nested", Catalogue::Nested); }
void KeystrokesFlat(benchmark::State& state) { Keystrokes(state, "find_keystroke_flat", Catalogue::Flat); }

} // namespace

void RegisterFindBenchmarks()
{
    Register("find_fold_titles", FoldTitles, 9);
    Register("find_filter_pure", PureFilter, 64);
    Register("find_keystroke_nested", KeystrokesNested, 7);
    Register("find_keystroke_flat", KeystrokesFlat, 7);
    Register("find_pagetext_load", LoadPageText, 3);
    Register("find_pages_keystroke", PageKeystrokesNames, 5);
    Register("find_pages_keystroke_all", PageKeystrokesAllMatch, 5);
}

} // namespace bench
