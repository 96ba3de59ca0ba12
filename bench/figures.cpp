/*
 * Collects what the benchmarks report in three in-memory lists, for figures, targets and skips,
 * and prints them in one go. Recording only appends, so a name recorded twice is printed twice,
 * and printing leaves the lists as they are. The lists have no lock, so calls from different
 * threads must not overlap.
 */
#include "bench/figures.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace bench {

namespace {

struct Line {
    std::string name;
    double value;
    double goal;
    std::string unit;
};

std::vector<Line>& Figures()
{
    // A static inside the function is built on the first call, so recording does not depend on the
    // order in which files are initialised.
    static std::vector<Line> lines;
    return lines;
}

std::vector<Line>& Targets()
{
    static std::vector<Line> lines;
    return lines;
}

std::vector<std::pair<std::string, std::string>>& Skips()
{
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}

// Three significant digits are enough for any of these figures.
std::string Number(double value)
{
    char text[64];
    // Decimals shrink as the value grows: 123.4 gives 123, 12.34 gives 12.3 and 0.1234 gives
    // 0.123.
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : value >= 1 ? "%.2f" : "%.3f",
                  value);
    return text;
}

std::string WithUnit(double value, const std::string& unit)
{
    return unit.empty() ? Number(value) : Number(value) + " " + unit;
}

} // namespace

void Figure(const std::string& name, double value, const std::string& unit)
{
    Figures().push_back({name, value, 0, unit});
}

void Target(const std::string& name, double measured, double goal, const std::string& unit)
{
    Targets().push_back({name, measured, goal, unit});
}

void VersusBare(const std::string& name, double ms, double bareMs, double goal)
{
    Figure(name, ms, "ms");
    Figure(name + "_bare_decode", bareMs, "ms");
    Figure(name + "_vs_bare", ms / bareMs, "");
    Target(name + "_vs_bare", ms / bareMs, goal, "");
}

void Skipped(const std::string& name, const std::string& why)
{
    Skips().emplace_back(name, why);
}

void PrintFigures()
{
    for (const Line& line : Figures())
        std::printf("%s: %s\n", line.name.c_str(), WithUnit(line.value, line.unit).c_str());
    // The verdict compares unrounded values, so 1.004 against a goal of 1 is a MISS although both
    // print as 1.00.
    for (const Line& line : Targets())
        std::printf("target %s: %s %s vs <= %s\n", line.name.c_str(), line.value <= line.goal ? "PASS" : "MISS",
                    WithUnit(line.value, line.unit).c_str(), WithUnit(line.goal, line.unit).c_str());
    for (const auto& [name, why] : Skips())
        std::printf("skipped %s: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
}

} // namespace bench
