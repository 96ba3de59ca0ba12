#pragma once

#include "app/core/pagetext.h"
#include "tools/lib/pageword.h"

#include <QRect>
#include <QString>

#include <vector>

// The words read on a page (by OCR, or from a PDF's or DjVu's text layer)
// made into the labels of Kandrelo.TXT: what is no word is dropped, the
// words of one label are joined, and of several readings of one place the
// best is kept. Pure functions, so that their cases are tested one by one.
namespace atlas {

// The confidence under which an OCR reading is taken for a guess.
inline constexpr int kMinWordConfidence = 45;

// Whether a reading is a word of a label: at least two letters, letters and
// digits for most of it, no symbol (the "€" a dot is read as) and a
// confidence of at least minConfidence. The dots, crosses and numbers beside
// names are read as "e", "6" or "€" and are dropped.
bool IsWord(const PageWord& word, int minConfidence = kMinWordConfidence);

// The words of one line of type joined, left to right as the angle reads
// them: words of one angle whose lines overlap across by half a word's height,
// of like height, with a gap along the line of at most kWordGap heights. The
// label's box holds its words' boxes; its confidence is the mean of theirs,
// weighed by their letters.
inline constexpr double kWordGap = 0.8;
std::vector<pagetext::Label> MergeWords(const std::vector<PageWord>& words, int page);

// Of readings that cover one place (the smaller box at least half inside the
// other), the best: the surest, where a longer reading weighs a little more.
// The rest keep their order.
std::vector<pagetext::Label> KeepBest(std::vector<pagetext::Label> labels);
std::vector<PageWord> KeepBest(std::vector<PageWord> words);

// Whether a label reads as a name on a map: at least kMinLabelLetters
// letters; one that starts in lower case, or a short one all in capitals, only
// at kSureConfidence. Map names start with a capital; the texture of a map
// (houses, hatching, scanner dust) read as letters mostly does not.
inline constexpr int kMinLabelLetters = 3;
inline constexpr int kSureConfidence = 85;
bool LooksLikeAName(const pagetext::Label& label);

// The page's labels from its words: IsWord, the same word read twice kept
// once, MergeWords, LooksLikeAName, KeepBest.
std::vector<pagetext::Label> LabelsOf(const std::vector<PageWord>& words, int page,
                                      int minConfidence = kMinWordConfidence);

} // namespace atlas
