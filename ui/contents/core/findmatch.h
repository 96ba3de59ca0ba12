#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Finding entries of the contents by their titles, ignoring case and accents:
// "gyor" finds "Győr", "ODON" finds "Ödön". Entries are numbered from 1.
namespace findmatch {

// The text lower-cased with its accents dropped, one character for each
// character of the text, so that a position in one is a position in the other.
QString Fold(QStringView text);

// The most words a query is looked for with; Filter keeps one bit per word.
constexpr int kMaxWords = 64;

// The folded words of a query, split at white space, each once, at most
// kMaxWords (the first ones).
QStringList Words(QStringView query);

// The catalogue as finding needs it, folded once: the entries in tree order and
// each entry's parent and folded title (entry n at [n]; [0] unused).
struct Index {
    std::vector<int32_t> order;
    std::vector<int32_t> parent;
    std::vector<QString> folded;
};

// titles[n - 1] and parents[n - 1] are the Title and Parent of entry n.
Index MakeIndex(std::span<const QString> titles, std::span<const int32_t> parents);
// The same with the tree order already made (pageorder::TreeOrder of parents).
Index MakeIndex(std::span<const QString> titles, std::span<const int32_t> parents, std::vector<int32_t> treeOrder);

// What a filtered tree shows of an entry.
enum class Shown : uint8_t { Hidden, Ancestor, Match };

// Each entry's place in the tree filtered by words (entry n at [n]). An entry
// matches when each word occurs in its own title or in an ancestor's, and at
// least one in its own, so "balaton tihany" finds Tihany under Balaton but not
// every entry under Balaton. The ancestors of a match are shown with it. With
// no words nothing matches. At most kMaxWords words (as Words gives them);
// more throw std::invalid_argument.
std::vector<Shown> Filter(const Index& index, const QStringList& words);

// Where the words occur in a folded title, as (start, length) ranges in
// ascending order, overlapping ones joined.
std::vector<std::pair<int, int>> Occurrences(QStringView folded, const QStringList& words);

} // namespace findmatch
