// Engine 1.0's tree tables, loaded and then evaluated as the decision stages do.
#include "engine1/acoustic/TreeTable.h"
#include "fuzz/FuzzInput.h"

#include <limits>
#include <stdexcept>

// Loads the input as a tree table and evaluates it with ordinary features, then with missing ones;
// a runtime_error counts as a rejection.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = nurvo::fuzz::writeInput("table.tree", data, size);
    try
    {
        const nurvo::engine1::TreeTable table(path);
        std::vector<double> features(table.featureCount, 0.5);
        table.evaluate(features);
        // Even positions become NaN, for which every ordered comparison with a threshold is false.
        for (std::size_t i = 0; i < features.size(); i += 2)
            features[i] = std::numeric_limits<double>::quiet_NaN();
        table.evaluate(features);
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
