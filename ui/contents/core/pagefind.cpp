/*
 * Looks up query words in a sorted table of all the words on the labels. MakeIndex puts the labels
 * in page order, folds them and sorts their words, so that the words beginning with the same
 * letters stand side by side. Find gets each query word's range by binary search, scans the
 * smallest range and checks the other words against the label's text with Matches. The result is a
 * bit set in label order, from which the counts, the pages and the first rows are read. Words
 * refer to labels by position, so an index must not be reordered once made.
 */
#include "ui/contents/core/pagefind.h"

#include "ui/contents/core/findmatch.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace pagefind {

namespace {

constexpr int kHeadChars = 4;

// The characters a short word lacks count as 0, so comparing two heads as numbers orders the words
// by their first four characters, the shorter first: "ab" gives 0x0061006200000000.
uint64_t HeadOf(QStringView word)
{
    uint64_t head = 0;
    for (int i = 0; i < kHeadChars; ++i)
        head = (head << 16) | (i < word.size() ? word[i].unicode() : 0);
    return head;
}

QStringView WordOf(const Index& index, const WordAt& word)
{
    return QStringView(index.folded[word.label]).mid(word.start, word.length);
}

bool IsWordStart(QStringView text, qsizetype at)
{
    return at == 0 || text[at - 1].isSpace();
}

// The words of the index that the query word starts: [first, last).
std::pair<size_t, size_t> WordsStartedBy(const Index& index, QStringView query)
{
    const uint64_t head = HeadOf(query);
    // The heads of the words query starts lie between its own head and the
    // same with the characters it lacks at their highest.
    uint64_t highest = head;
    // For "ba" the range runs from 0x0062006100000000 to 0x00620061ffffffff. A query of four
    // characters or more leaves highest equal to head, and rest decides.
    for (qsizetype i = query.size(); i < kHeadChars; ++i)
        highest |= uint64_t(0xffff) << (16 * (kHeadChars - 1 - i));
    const QStringView rest = query.mid(std::min<qsizetype>(query.size(), kHeadChars));
    // Has to order words just as the sort in MakeIndex does, or the binary searches below would
    // miss their range.
    const auto before = [&](const WordAt& word) {
        if (word.head != head)
            return word.head < head;
        return WordOf(index, word).mid(kHeadChars).compare(rest) < 0;
    };
    const auto started = [&](const WordAt& word) {
        return word.head >= head && word.head <= highest && WordOf(index, word).mid(kHeadChars).startsWith(rest);
    };
    const auto first = std::partition_point(index.words.begin(), index.words.end(), before);
    // The words it starts follow one another from first on.
    const auto last = std::partition_point(first, index.words.end(), started);
    return {size_t(first - index.words.begin()), size_t(last - index.words.begin())};
}

} // namespace

Index MakeIndex(std::vector<pagetext::Label> labels)
{
    Index index;
    // Page order comes first because pageStarts and a search for one page's labels both need a
    // page's labels to be contiguous.
    std::stable_sort(labels.begin(), labels.end(), [](const pagetext::Label& a, const pagetext::Label& b) {
        return std::tie(a.page, a.y, a.x) < std::tie(b.page, b.y, b.x);
    });
    index.labels = std::move(labels);
    index.folded.reserve(index.labels.size());
    for (size_t i = 0; i < index.labels.size(); ++i) {
        index.folded.push_back(findmatch::Fold(index.labels[i].text));
        const QString& text = index.folded.back();
        for (qsizetype at = 0; at < text.size();) {
            if (text[at].isSpace()) {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < text.size() && !text[end].isSpace())
                ++end;
            // A label's text is at most kMaxTextBytes, so its places fit 16 bits.
            index.words.push_back({HeadOf(QStringView(text).mid(at, end - at)), uint32_t(i), uint16_t(at), uint16_t(end - at)});
            at = end;
        }
    }
    std::sort(index.words.begin(), index.words.end(), [&index](const WordAt& a, const WordAt& b) {
        if (a.head != b.head)
            return a.head < b.head;
        return WordOf(index, a).mid(kHeadChars).compare(WordOf(index, b).mid(kHeadChars)) < 0;
    });
    index.wordLabels.reserve(index.words.size());
    for (const WordAt& word : index.words)
        index.wordLabels.push_back(word.label);
    for (size_t i = 0; i < index.labels.size(); ++i)
        if (i == 0 || index.labels[i].page != index.labels[i - 1].page)
            index.pageStarts.emplace_back(index.labels[i].page, uint32_t(i));
    // The closing entry lets each page's labels end where the next entry begins: labels on pages
    // 3, 3 and 5 give (3,0), (5,2), (0,3).
    index.pageStarts.emplace_back(0, uint32_t(index.labels.size()));
    return index;
}

bool Matches(QStringView folded, const QStringList& words)
{
    for (const QString& word : words) {
        bool found = false;
        // An occurrence inside a word does not settle it: in "unnem nem" the word "nem" is met at
        // 2, then at 6, where a word starts.
        for (qsizetype at = folded.indexOf(word); at >= 0 && !found; at = folded.indexOf(word, at + 1))
            found = IsWordStart(folded, at);
        if (!found)
            return false;
    }
    return true;
}

namespace {

bool AnySet(const std::vector<uint64_t>& bits, uint32_t first, uint32_t last)
{
    for (uint32_t at = first; at < last;) {
        const uint64_t word = bits[at / 64] >> (at % 64);
        // Takes the bits up to the next 64-bit boundary or to last: 60 to 70 goes as 4 bits, then
        // 6. A full span is tested apart, as shifting by 64 is undefined.
        const uint32_t span = std::min(64 - at % 64, last - at);
        if (span == 64 ? word != 0 : (word & ((uint64_t(1) << span) - 1)) != 0)
            return true;
        at += span;
    }
    return false;
}

} // namespace

void Find(const Index& index, const QStringList& words, size_t maxRows, Hits& hits)
{
    hits.matched.assign((index.labels.size() + 63) / 64, 0);
    hits.rows.clear();
    hits.labels = 0;
    hits.pages = 0;
    if (words.isEmpty() || index.labels.empty())
        return;
    // The word that starts the fewest words of the index names the labels to look at.
    std::pair<size_t, size_t> fewest{0, index.words.size() + 1};
    qsizetype leading = 0;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const auto range = WordsStartedBy(index, words[w]);
        // The initial range is wider than any real one, so the first word replaces it in any case.
        if (range.second - range.first < fewest.second - fewest.first) {
            fewest = range;
            leading = w;
        }
        // All the words must match, so one that starts nothing ends the search with hits still
        // empty.
        if (range.first == range.second)
            return;
    }
    uint64_t* const bits = hits.matched.data();
    // With a single word the range is already the answer, and no label's text has to be read.
    if (words.size() == 1) {
        for (size_t k = fewest.first; k < fewest.second; ++k) {
            const uint32_t label = index.wordLabels[k];
            bits[label / 64] |= uint64_t(1) << (label % 64);
        }
    } else {
        QStringList others = words;
        others.removeAt(leading);
        for (size_t k = fewest.first; k < fewest.second; ++k) {
            const uint32_t label = index.wordLabels[k];
            // A label can come up more than once, when several of its words start with the leading
            // one; the bit test spares it a second comparison.
            if (!hits.Matched(label) && Matches(index.folded[label], others))
                bits[label / 64] |= uint64_t(1) << (label % 64);
        }
    }
    for (const uint64_t word : hits.matched)
        hits.labels += std::popcount(word);
    for (size_t p = 0; p + 1 < index.pageStarts.size(); ++p)
        hits.pages += AnySet(hits.matched, index.pageStarts[p].second, index.pageStarts[p + 1].second);
    // Clearing the lowest set bit each time gives the labels in ascending order: 0b10100 in the
    // second word gives 66 and 68. The cap limits the rows, not the counts above.
    for (size_t w = 0; w < hits.matched.size() && hits.rows.size() < maxRows; ++w)
        for (uint64_t word = hits.matched[w]; word != 0 && hits.rows.size() < maxRows; word &= word - 1)
            hits.rows.push_back(uint32_t(w * 64 + size_t(std::countr_zero(word))));
}

Hits Find(const Index& index, const QStringList& words, size_t maxRows)
{
    Hits hits;
    Find(index, words, maxRows, hits);
    return hits;
}

} // namespace pagefind
