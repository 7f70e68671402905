#pragma once

#include <cfenv>

namespace nurvo
{

// Sets round-to-nearest on the calling thread for its lifetime and restores the previous mode, so
// nearbyint-based rounding gives the same result whatever mode the host left behind.
class RoundToNearest
{
public:
    RoundToNearest() : previous(std::fegetround())
    {
        if (previous != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest()
    {
        if (previous != FE_TONEAREST)
            std::fesetround(previous);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int previous;
};

} // namespace nurvo
