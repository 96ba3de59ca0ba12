#pragma once

#include "app/core/pagetext.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Finding the labels printed on the pages (Kandrelo.TXT) by the find bar's
// words, folded as the entries' titles are: a label matches when every word
// is the start of one of its words, so "bal nem" finds "Balaton-felvidéki
// Nemzeti Park". The labels are folded and their words sorted once, so that a
// keystroke over a million labels looks up each word and scans only the
// labels its word starts.
namespace pagefind {

// One word of a label: its first characters packed for a quick comparison.
struct WordAt {
    uint64_t head = 0; // the word's first four folded characters, the first one highest
    uint32_t label = 0;
    uint16_t start = 0;
    uint16_t length = 0;
};

struct Index {
    std::vector<pagetext::Label> labels; // by page, then top to bottom, then left to right
    std::vector<QString> folded;          // labels[i]'s text folded at [i]
    std::vector<WordAt> words;            // every word of every label, in folded order
    std::vector<uint32_t> wordLabels;     // words[k].label at [k], for a scan that reads nothing else
    // The pages with labels, each with the first of its labels; the end of the last last.
    std::vector<std::pair<int32_t, uint32_t>> pageStarts;
};

Index MakeIndex(std::vector<pagetext::Label> labels);

// Whether every one of the folded words starts a word of the folded text.
bool Matches(QStringView folded, const QStringList& words);

struct Hits {
    // One bit for each label of the index, set when it matches: a million
    // labels take 128 KiB, which a scan and a count go through at once.
    std::vector<uint64_t> matched;
    std::vector<uint32_t> rows; // the first matching labels, in the index's order, at most the cap
    int64_t labels = 0;         // how many labels match
    int32_t pages = 0;          // on how many pages
    bool Matched(size_t label) const
    {
        return label / 64 < matched.size() && (matched[label / 64] >> (label % 64) & 1);
    }
};

// The labels the folded words (findmatch::Words) find; with no words none.
// hits is filled anew, keeping its memory for the next keystroke.
void Find(const Index& index, const QStringList& words, size_t maxRows, Hits& hits);
Hits Find(const Index& index, const QStringList& words, size_t maxRows);

} // namespace pagefind
