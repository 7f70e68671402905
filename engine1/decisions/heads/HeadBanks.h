#pragma once

#include "engine1/decisions/heads/SelectorTables.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// Four heads ("<prefix>-0" to "<prefix>-3") that judge the same feature rows, each after its own
// normalisation from "selectors.bin".
struct HeadBank
{
    const char* prefix;
    int outputs; // per row
    bool divide; // normalise by dividing by the scale, else by multiplying with it
    selectors::HeadTables tables;

    std::array<SelectorSlice, 4> centres() const;
    std::array<SelectorSlice, 4> scales() const;
};

inline constexpr HeadBank shuffleBank{"shuffle", 10, true, selectors::shuffleTables};
inline constexpr HeadBank guardBank{"guard", 5, false, selectors::guardTables};
inline constexpr HeadBank replaceBank{"replace", 2, false, selectors::replaceTables};
inline constexpr HeadBank bothBank{"both", 1, false, selectors::bothTables};

// The four heads' outputs, head after head (head d's rows x outputs values row-major from d x rows x outputs).
// Each head's input is (x - centre) / scale or (x - centre) x scale in single precision, limited to -5..5.
// Empty rows give an empty result without reading anything. Throws ModelError "bad bank width" when
// a row's width differs from the head's centre table or the centre and scale tables differ in length
// (before that head runs), and the errors of the selector readers and the head runner.
std::vector<float> scoreBank(const std::filesystem::path& modelFolder, const std::string& prefix,
                             const std::vector<std::vector<double>>& rows, int outputs,
                             const std::array<SelectorSlice, 4>& centreSlices,
                             const std::array<SelectorSlice, 4>& scaleSlices, bool divide);
std::vector<float> scoreBank(const std::filesystem::path& modelFolder, const HeadBank& bank,
                             const std::vector<std::vector<double>>& rows);

// The four heads' verdict on one value of one row: their mean when at least 3 of the 4 values are above 0
// and the mean is at least 0.12, else 0. scores is scoreBank's result for `rows` rows of `width` outputs.
double bankVote(const std::vector<float>& scores, std::size_t rows, std::size_t row, std::size_t width,
                std::size_t column);

} // namespace nurvo::engine1
