#pragma once

#include <string>

// The figures a benchmark run measured, printed after the run as
// "name: value unit" and "target NAME: PASS|MISS measured vs goal".
namespace bench {

void Figure(const std::string& name, double value, const std::string& unit);

// A target met when measured ≤ goal.
void Target(const std::string& name, double measured, double goal, const std::string& unit);

// A time against the bare decoder's time for the same stream in the same run:
// both times, their ratio and the ratio's target, as NAME, NAME_bare_decode
// and NAME_vs_bare.
void VersusBare(const std::string& name, double ms, double bareMs, double goal);

// A benchmark that did not run to its end, and why; printed after the targets
// as "skipped NAME: why", so that a missing figure is not silent.
void Skipped(const std::string& name, const std::string& why);

// Prints every figure, then every target, then every skipped benchmark, in the order they were recorded.
void PrintFigures();

} // namespace bench
