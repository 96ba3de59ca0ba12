#include "tools/lib/cataloguetree.h"

#include <QStringList>

namespace atlas {

namespace {

// Why entry (1-based) has no node: its own parent is missing, it lies in a
// cycle, or it hangs below an entry that is one of those.
QString Reason(const std::vector<CatalogueRecord>& records, int entry)
{
    const int count = int(records.size());
    auto parentOf = [&](int n) { return records[size_t(n - 1)].parent; };
    auto valid = [&](int n) { return n >= 1 && n <= count; };

    if (!valid(parentOf(entry)))
        return QStringLiteral("its parent %1 is not an entry").arg(parentOf(entry));

    // Walk up until a missing parent or an entry seen before; at most count steps.
    std::vector<int> stepOf(size_t(count) + 1, -1);
    std::vector<int> path;
    int n = entry;
    while (valid(n) && stepOf[size_t(n)] < 0) {
        stepOf[size_t(n)] = int(path.size());
        path.push_back(n);
        n = parentOf(n);
    }
    if (!valid(n)) {
        const int last = path.back();
        return QStringLiteral("it lies below entry %1, whose parent %2 is not an entry").arg(last).arg(n);
    }
    QStringList cycle;
    for (size_t i = size_t(stepOf[size_t(n)]); i < path.size(); ++i)
        cycle << QString::number(path[i]);
    cycle << QString::number(n);
    const QString chain = cycle.join(QStringLiteral(" → "));
    if (stepOf[size_t(n)] == 0)
        return QStringLiteral("its parents run in a cycle: %1").arg(chain);
    return QStringLiteral("it lies below a cycle of parents: %1").arg(chain);
}

} // namespace

CatalogueTree ArrangeCatalogue(const std::vector<CatalogueRecord>& records)
{
    const int count = int(records.size());
    // children[0] is the top level.
    std::vector<std::vector<int>> children(size_t(count) + 1);
    for (int n = 1; n <= count; ++n) {
        const int parent = records[size_t(n - 1)].parent;
        if (parent >= 0 && parent <= count)
            children[size_t(parent)].push_back(n);
    }

    CatalogueTree tree;
    std::vector<bool> placed(size_t(count) + 1, false);
    // Depth-first without recursion: a chain of 10000 entries must not exhaust the stack.
    struct Frame {
        int entry;
        size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const std::vector<int>& kids = children[size_t(top.entry)];
        if (top.next == kids.size()) {
            stack.pop_back();
            continue;
        }
        const int child = kids[top.next++];
        tree.order.push_back({child, int(stack.size()) - 1});
        placed[size_t(child)] = true;
        stack.push_back({child, 0});
    }

    for (int n = 1; n <= count; ++n)
        if (!placed[size_t(n)])
            tree.unplaced.push_back({n, Reason(records, n)});
    return tree;
}

} // namespace atlas
