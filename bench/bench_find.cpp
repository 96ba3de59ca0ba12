// Finding a place among 10000 entries: folding the titles once, the pure
// filter, and each keystroke in the find bar with the tree filtered, laid
// out and painted.
#include "app/adatok.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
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

void KeystrokesNested(benchmark::State& state) { Keystrokes(state, "find_keystroke_nested", Catalogue::Nested); }
void KeystrokesFlat(benchmark::State& state) { Keystrokes(state, "find_keystroke_flat", Catalogue::Flat); }

} // namespace

void RegisterFindBenchmarks()
{
    Register("find_fold_titles", FoldTitles, 9);
    Register("find_filter_pure", PureFilter, 64);
    Register("find_keystroke_nested", KeystrokesNested, 7);
    Register("find_keystroke_flat", KeystrokesFlat, 7);
}

} // namespace bench
