// The random draws the algorithms ask for. The core never draws on its own:
// every draw goes through this interface, in the order the algorithm needs
// it, so the stream of a numpy generator handed in by a caller is consumed
// exactly as a numpy program making the same calls would consume it.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

class Draws {
public:
    // normal(loc, scale): one float.
    virtual double normal(double loc, double scale) = 0;
    // normal(loc, scale, size=n): n floats, written to `out`.
    virtual void normal(double loc, double scale, std::span<double> out) = 0;
    // uniform(low, high): one float on [low, high).
    virtual double uniform(double low, double high) = 0;
    // random(): one float on [0, 1).
    virtual double random() = 0;
    // choice(options): one of the options, each equally likely.
    virtual double choice(std::span<const double> options) = 0;
    // choice(n, p=p): an index below n, drawn with the probabilities p (one
    // per index). A host's look-alike may answer any integer; the caller
    // indexes with it as a list would.
    virtual std::int64_t choice(std::int64_t n, std::span<const double> p) = 0;
    // standard_normal(n): n floats, written to `out`.
    virtual void standard_normal(std::span<double> out) = 0;

protected:
    ~Draws() = default;
};

}  // namespace velmora
