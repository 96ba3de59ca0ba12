/*
 * Folds titles and queries alike and finds the query's words in the titles by plain substring
 * search. MakeIndex folds each title once, Words folds and splits the query, and Filter sets the
 * two against each other in one pass down the tree order and one back up. Occurrences serves the
 * painting instead and gives the ranges to mark in a single folded title. Apart from the folding
 * table, built on first use, nothing is kept between calls.
 */
#include "ui/contents/core/findmatch.h"

#include "app/core/pageorder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace findmatch {

namespace {

QChar FoldSlow(QChar c)
{
    // A letter with an accent decomposes into its base letter and the marks;
    // "ǖ" goes through "ü" to "u".
    while (c.decompositionTag() == QChar::Canonical) {
        const QString parts = c.decomposition();
        // One character has to come out for each that goes in. Where the decomposition begins with
        // a surrogate, its first unit alone would be half a character, so the letter reached so
        // far stays.
        if (parts.isEmpty() || parts.front().isSurrogate())
            break;
        c = parts.front();
    }
    // Case goes last, on the bare letter: "Ő" becomes "O" and then "o".
    return c.toCaseFolded();
}

// Latin-1 and Latin Extended-A and -B, where every title's letters lie, from a table.
constexpr char16_t kTableEnd = 0x250;

const std::array<char16_t, kTableEnd>& FoldTable()
{
    static const std::array<char16_t, kTableEnd> table = [] {
        std::array<char16_t, kTableEnd> folded{};
        for (char16_t c = 0; c < kTableEnd; ++c)
            folded[c] = FoldSlow(QChar(c)).unicode();
        return folded;
    }();
    return table;
}

QChar FoldChar(QChar c, const std::array<char16_t, kTableEnd>& table)
{
    return c.unicode() < kTableEnd ? QChar(table[c.unicode()]) : FoldSlow(c);
}

} // namespace

QString Fold(QStringView text)
{
    const auto& table = FoldTable();
    QString folded(text.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = FoldChar(text[i], table);
    return folded;
}

QStringList Words(QStringView query)
{
    const QString folded = Fold(query);
    QStringList words;
    qsizetype start = 0;
    // Runs one place past the end, so that the last word is closed as a space would close it.
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        if (i < folded.size() && !folded[i].isSpace())
            continue;
        const QString word = folded.mid(start, i - start);
        start = i + 1;
        // Two spaces in a row give an empty word, dropped here: "Bal  bal nem" gives "bal" and
        // "nem".
        if (!word.isEmpty() && !words.contains(word) && words.size() < kMaxWords)
            words.append(word);
    }
    return words;
}

Index MakeIndex(std::span<const QString> titles, std::span<const int32_t> parents)
{
    return MakeIndex(titles, parents, pageorder::TreeOrder(parents));
}

Index MakeIndex(std::span<const QString> titles, std::span<const int32_t> parents, std::vector<int32_t> treeOrder)
{
    Index index;
    index.order = std::move(treeOrder);
    // Slot 0 stays 0 and the places move up by one, while the parent numbers themselves, already
    // counted from 1, are copied as they are.
    index.parent.assign(parents.size() + 1, 0);
    std::copy(parents.begin(), parents.end(), index.parent.begin() + 1);
    index.folded.resize(titles.size() + 1);
    for (size_t n = 0; n < titles.size(); ++n)
        index.folded[n + 1] = Fold(titles[n]);
    return index;
}

std::vector<Shown> Filter(const Index& index, const QStringList& words)
{
    const size_t size = index.parent.size();
    std::vector<Shown> shown(size, Shown::Hidden);
    if (words.size() > kMaxWords)
        throw std::invalid_argument("findmatch::Filter takes at most kMaxWords words");
    if (words.isEmpty())
        return shown;
    static_assert(kMaxWords <= 64, "one bit of a uint64_t for each word");
    // Three words give 0b111. A shift by 64 is undefined in C++, so the full set is written out.
    const uint64_t all = words.size() == 64 ? ~uint64_t(0) : (uint64_t(1) << words.size()) - 1;
    // The words found on the way down to each entry; the tree order puts every
    // parent before its children.
    std::vector<uint64_t> found(size, 0);
    std::vector<uint8_t> matches(size, 0);
    for (const int32_t n : index.order) {
        uint64_t own = 0;
        const QString& title = index.folded[size_t(n)];
        for (qsizetype w = 0; w < words.size(); ++w)
            if (title.contains(words[w]))
                own |= uint64_t(1) << w;
        const int32_t parent = index.parent[size_t(n)];
        // For "balaton tihany" Balaton has 01 and does not match; Tihany under it adds 10, reaches
        // 11 and matches. An entry under Tihany with neither word inherits 11 but has no word of
        // its own.
        found[size_t(n)] = own | (parent > 0 ? found[size_t(parent)] : 0);
        matches[size_t(n)] = own != 0 && found[size_t(n)] == all;
    }
    // Backwards, children come before their parents, so Ancestor climbs one level at a time up to
    // the root. A parent that matches too is turned to Match when its own turn comes.
    for (auto n = index.order.rbegin(); n != index.order.rend(); ++n) {
        if (matches[size_t(*n)])
            shown[size_t(*n)] = Shown::Match;
        const int32_t parent = index.parent[size_t(*n)];
        if (shown[size_t(*n)] != Shown::Hidden && parent > 0 && shown[size_t(parent)] == Shown::Hidden)
            shown[size_t(parent)] = Shown::Ancestor;
    }
    return shown;
}

std::vector<std::pair<int, int>> Occurrences(QStringView folded, const QStringList& words)
{
    std::vector<std::pair<int, int>> found;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        // Going on from the next character finds occurrences that overlap: "ana" in "banana" lies
        // at 1 and 3, and the ranges (1,3) and (3,3) are joined below into (1,5).
        for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1))
            found.emplace_back(int(at), int(word.size()));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& [start, length] : found) {
        if (!joined.empty() && start <= joined.back().first + joined.back().second) {
            auto& last = joined.back();
            last.second = std::max(last.second, start + length - last.first);
        } else {
            joined.emplace_back(start, length);
        }
    }
    return joined;
}

} // namespace findmatch
