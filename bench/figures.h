#pragma once

#include <string>

// The figures a benchmark run measured, printed after the run as
// "name: value unit" and "target NAME: PASS|MISS measured vs goal".
namespace bench {

void Figure(const std::string& name, double value, const std::string& unit);

// A target met when measured ≤ goal.
void Target(const std::string& name, double measured, double goal, const std::string& unit);

// Prints every figure, then every target, in the order they were recorded.
void PrintFigures();

} // namespace bench
