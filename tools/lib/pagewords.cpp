/*
 * Filters the words read on a page, joins them into lines and keeps those lines that look like
 * names. Boxes are first mapped to a frame where text of any angle runs left to right, so one set
 * of rules joins upright and turned words, and the joined box is mapped back to the page.
 * Overlapping readings are thinned out twice with the same greedy choice: among words of one angle
 * before joining, since a doubled word would spoil a line, and among finished labels of all angles
 * at the end.
 */
#include "tools/lib/pagewords.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace atlas {

namespace {

// A box in the frame where the text runs left to right: "along" is the
// reading direction, "across" the line's height.
struct Along {
    int start = 0;
    int across = 0;
    int length = 0;
    int height = 0;
    int End() const { return start + length; }
};

// The negated coordinates make the reading direction grow. At 90°, a box at x 10, y 100, 20 wide
// and 50 high starts at -150 and ends at -100, its top edge; it lies at 10 across, 50 long and 20
// high.
Along ToReading(const QRect& box, int angle)
{
    switch (angle) {
    case 90: // read upwards: the bottom of the box is where the text starts
        return {-(box.y() + box.height()), box.x(), box.height(), box.width()};
    case 270: // read downwards: the right of the box is the top of its letters
        return {box.y(), -(box.x() + box.width()), box.height(), box.width()};
    default:
        return {box.x(), box.y(), box.width(), box.height()};
    }
}

// The exact inverse of ToReading for the same angle; a change to one needs the same change in the
// other.
QRect FromReading(const Along& a, int angle)
{
    switch (angle) {
    case 90:
        return QRect(a.across, -(a.start + a.length), a.height, a.length);
    case 270:
        return QRect(-(a.across + a.height), a.start, a.height, a.length);
    default:
        return QRect(a.start, a.across, a.length, a.height);
    }
}

int Letters(const QString& text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }));
}

// Widened before multiplying: the area of a large page's box can pass the range of int.
qint64 Area(const QRect& box)
{
    return qint64(box.width()) * box.height();
}

// Whether the smaller of two boxes lies at least half inside the other.
bool SamePlace(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return !common.isEmpty() && 2 * Area(common) >= std::min(Area(a), Area(b));
}

// Each letter adds 2 points, up to 40: ten letters at confidence 70 (90) beat two letters at 85
// (89).
int Score(int confidence, const QString& text)
{
    return confidence + 2 * std::min(Letters(text), 20);
}

// Goes through the readings from the best score down and keeps one only if no reading already kept
// covers its place. A dropped reading blocks nothing. The sort is stable, so of equal scores the
// earlier reading wins.
template <typename Reading, typename BoxOf>
std::vector<Reading> KeepBestOf(std::vector<Reading> readings, BoxOf boxOf)
{
    std::vector<size_t> order(readings.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return Score(readings[a].confidence, readings[a].text) > Score(readings[b].confidence, readings[b].text);
    });
    std::vector<char> kept(readings.size(), 0);
    std::vector<QRect> taken;
    for (const size_t i : order) {
        const QRect box = boxOf(readings[i]);
        if (std::none_of(taken.begin(), taken.end(), [&](const QRect& other) { return SamePlace(box, other); })) {
            kept[i] = 1;
            taken.push_back(box);
        }
    }
    // Collected by index and not by score, so that the survivors stay in their input order.
    std::vector<Reading> best;
    for (size_t i = 0; i < readings.size(); ++i)
        if (kept[i])
            best.push_back(std::move(readings[i]));
    return best;
}

} // namespace

bool IsWord(const PageWord& word, int minConfidence)
{
    if (word.confidence < minConfidence)
        return false;
    const QString text = word.text.trimmed();
    int letters = 0;
    int digits = 0;
    // The symbol categories come last in QChar's enumeration, so one comparison catches them all.
    // Spaces at the ends are trimmed already; one inside refuses the reading.
    for (const QChar c : text) {
        if (c.isLetter())
            ++letters;
        else if (c.isDigit())
            ++digits;
        else if (c.category() >= QChar::Symbol_Math || c.isSpace())
            return false; // €, ©, °, ■: a map's signs, not its words
    }
    // Letters and digits must make up two thirds: "St." passes with 2 of 3, "Au--" fails with 2 of
    // 4.
    return letters >= 2 && 3 * (letters + digits) >= 2 * text.size();
}

std::vector<pagetext::Label> MergeWords(const std::vector<PageWord>& words, int page)
{
    struct Line {
        int angle;
        std::vector<Along> boxes;
        std::vector<const PageWord*> words;
    };
    std::vector<const PageWord*> ordered;
    for (const PageWord& word : words)
        ordered.push_back(&word);
    // Sorted by where they start, because below a word is compared only with the last box of each
    // line.
    std::stable_sort(ordered.begin(), ordered.end(), [](const PageWord* a, const PageWord* b) {
        return ToReading(a->box, a->angle).start < ToReading(b->box, b->angle).start;
    });
    std::vector<Line> lines;
    for (const PageWord* word : ordered) {
        const int angle = word->angle;
        const Along box = ToReading(word->box, angle);
        Line* into = nullptr;
        int nearest = 0;
        for (Line& line : lines) {
            const Along& last = line.boxes.back();
            if (line.angle != angle)
                continue;
            const int lower = std::min(last.height, box.height);
            const int upper = std::max(last.height, box.height);
            const int overlap = std::min(last.across + last.height, box.across + box.height) - std::max(last.across, box.across);
            const int gap = box.start - last.End();
            // For heights of 20 and 24, the words must share at least 10 across, and the gap may
            // run from -10 (a slight overlap) to 19. A height more than twice the other is refused
            // as another size of type.
            if (2 * overlap < lower || 2 * lower < upper || gap > kWordGap * upper || gap < -lower / 2)
                continue;
            // Where several lines would take the word, the one with the smallest gap gets it.
            if (!into || gap < nearest) {
                into = &line;
                nearest = gap;
            }
        }
        if (into) {
            into->boxes.push_back(box);
            into->words.push_back(word);
        } else {
            lines.push_back({angle, {box}, {word}});
        }
    }

    std::vector<pagetext::Label> labels;
    for (const Line& line : lines) {
        Along all = line.boxes.front();
        QStringList texts;
        qint64 weighed = 0;
        qint64 weights = 0;
        for (size_t i = 0; i < line.boxes.size(); ++i) {
            const Along& b = line.boxes[i];
            // The far edges are taken before start and across move, since End() is worked out from
            // them.
            const int end = std::max(all.End(), b.End());
            const int bottom = std::max(all.across + all.height, b.across + b.height);
            all.start = std::min(all.start, b.start);
            all.across = std::min(all.across, b.across);
            all.length = end - all.start;
            all.height = bottom - all.across;
            const QString text = line.words[i]->text.trimmed();
            texts << text;
            // At least 1, so that the sum of weights is never zero. "Bad" at 90 and "Wiesental" at
            // 60 give (3 × 90 + 9 × 60) / 12 = 67.5, rounded to 68.
            const int weight = std::max(1, Letters(text));
            weighed += qint64(weight) * line.words[i]->confidence;
            weights += weight;
        }
        const QRect box = FromReading(all, line.angle);
        labels.push_back({page, box.x(), box.y(), box.width(), box.height(), line.angle,
                          int(std::lround(double(weighed) / double(weights))), texts.join(QLatin1Char(' '))});
    }
    return labels;
}

std::vector<pagetext::Label> KeepBest(std::vector<pagetext::Label> labels)
{
    return KeepBestOf(std::move(labels),
                      [](const pagetext::Label& l) { return QRect(l.x, l.y, l.width, l.height); });
}

std::vector<PageWord> KeepBest(std::vector<PageWord> words)
{
    return KeepBestOf(std::move(words), [](const PageWord& w) { return w.box; });
}

bool LooksLikeAName(const pagetext::Label& label)
{
    const int letters = Letters(label.text);
    if (letters < kMinLabelLetters)
        return false;
    // There is a letter to find: fewer than kMinLabelLetters have returned above, so first can be
    // dereferenced.
    const auto first = std::find_if(label.text.begin(), label.text.end(), [](QChar c) { return c.isLetter(); });
    const bool capitals = std::none_of(label.text.begin(), label.text.end(), [](QChar c) { return c.isLower(); });
    // "NSG" needs kSureConfidence, while "WALD" and "Alm" do not.
    const bool doubtful = first->isLower() || (capitals && letters <= 3);
    return !doubtful || label.confidence >= kSureConfidence;
}

std::vector<pagetext::Label> LabelsOf(const std::vector<PageWord>& words, int page, int minConfidence)
{
    // Non-words go first, so that a stray sign cannot push out a real word in KeepBest.
    std::vector<PageWord> taken;
    for (const PageWord& word : words)
        if (IsWord(word, minConfidence))
            taken.push_back(word);
    // A word read twice (in the overlap of two tiles) is kept once, per angle:
    // the readings of one place at other angles compete as labels.
    std::vector<PageWord> unique;
    // A word of any other angle is left out here.
    for (const int angle : {0, 90, 270}) {
        std::vector<PageWord> some;
        for (const PageWord& word : taken)
            if (word.angle == angle)
                some.push_back(word);
        for (PageWord& word : KeepBest(std::move(some)))
            unique.push_back(std::move(word));
    }
    std::vector<pagetext::Label> labels;
    for (pagetext::Label& label : MergeWords(unique, page))
        if (LooksLikeAName(label))
            labels.push_back(std::move(label));
    // Here readings of one place at different angles meet; a joined label scores by all its
    // letters, which favours the angle that gave whole words.
    return KeepBest(std::move(labels));
}

} // namespace atlas
