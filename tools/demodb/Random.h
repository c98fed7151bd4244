#pragma once
// splitmix64: a fixed, tiny generator whose output is the same on every platform and library
// version (the std:: distributions are not), so a given command line always builds the same data.
#include <cstdint>
#include <initializer_list>

namespace demodb {

constexpr uint64_t Mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A seed from a list of keys; each entity draws from its own stream so that adding or
// changing one part of the data does not shift every value after it.
constexpr uint64_t SeedOf(std::initializer_list<uint64_t> keys)
{
    uint64_t h = 0x5a454e5449584442ULL;
    for (uint64_t k : keys)
        h = Mix64(h ^ (k + 0x9e3779b97f4a7c15ULL));
    return h;
}

class Random {
public:
    explicit constexpr Random(uint64_t seed) : FState(seed) {}

    constexpr uint64_t Next()
    {
        FState += 0x9e3779b97f4a7c15ULL;
        return Mix64(FState);
    }
    // Uniform in [0, n) by multiply-shift (no modulo bias worth the name for our small n).
    constexpr int64_t Below(int64_t n) { return static_cast<int64_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32); }
    constexpr int64_t Between(int64_t low, int64_t high) { return low + Below(high - low + 1); }
    // True with a probability of perMille / 1000.
    constexpr bool Chance(int perMille) { return Below(1000) < perMille; }

private:
    uint64_t FState;
};

} // namespace demodb
