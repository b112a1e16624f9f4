// The draw interface over a numpy Generator, or anything with its methods.
//
// An exact numpy.random.Generator over one of numpy's own bit generators is
// drawn from in C, through numpy's own distribution functions, so each draw
// is the very number (and leaves the very state) the Generator method would,
// without a call into Python. Anything else (a subclass, a recording fake, a
// RandomState, numpy.random itself) has each draw made by calling the
// object's own method, looked up when the draw is made, so numpy's stream
// and errors come out unchanged and a caller's look-alike or patched method
// is obeyed.
//
// A C draw holds the bit generator's lock for that draw alone, as numpy's
// own method does, and finds the bit generator afresh each time: a caller's
// code run between two draws may re-initialise the generator, and numpy
// before 2.4 gives each bit generator a lock that a thread cannot take
// twice. When another thread holds the lock, the draw is left to numpy's
// own method, which waits for it.
#pragma once

#include <nanobind/nanobind.h>

#include <functional>
#include <string_view>

#include "core/draws.hpp"

struct bitgen;

namespace velmora::binding {

namespace nb = nanobind;

// One of numpy's own bit generators, held while it is drawn from in C: the
// state its bitgen_t points into lives as long as it is held.
struct HeldBitGenerator {
    nb::object object;
    struct bitgen* bitgen = nullptr;
    nb::object acquire, release;

    // Holds `bit_generator` when it is exactly one of numpy's bit generator
    // classes (whose capsule and lock are numpy's, not a property's);
    // otherwise holds nothing and answers false.
    bool hold(nb::handle bit_generator);
    // Takes the lock if no one holds it, without waiting.
    bool try_lock();
    void unlock() noexcept;
};

class GeneratorDraws final : public Draws {
public:
    // Draws on `generator` itself.
    explicit GeneratorDraws(nb::handle generator);
    // Draws on the object `fetch` returns, fetched when a draw first needs
    // it and kept for the rest of the call (a call that draws nothing never
    // asks).
    explicit GeneratorDraws(std::function<nb::object()> fetch);
    ~GeneratorDraws();
    GeneratorDraws(GeneratorDraws&&) noexcept;

    // The generator drawn on, fetched now if not yet.
    nb::handle generator();

    double normal(double loc, double scale) override;
    void normal(double loc, double scale, std::span<double> out) override;
    double uniform(double low, double high) override;
    double random() override;
    double choice(std::span<const double> options) override;
    std::int64_t choice(std::int64_t n, std::span<const double> p) override;
    void standard_normal(std::span<double> out) override;

    // A stretch of draws from numpy's process-wide generator in which
    // nothing but C draws run: no call into Python of any kind, so no code
    // of a caller's. While it lasts the bit generator's lock is held, and
    // numpy's cached second normal (which numpy keeps out of reach, inside
    // its RandomState) is kept here, so that normals are made in C too.
    //
    // begin_stretch reads that cache, and hands one it finds back to numpy
    // by letting numpy's own standard_normal take it (the stretch then
    // holds the value), so that from then on numpy's own record agrees with
    // the stretch whenever the stretch holds no value. It asks numpy, which
    // may wait for the lock and let other threads run: the caller checks
    // what it relies on after it. It answers false, holding nothing, when
    // numpy.random's generator is not one of numpy's own or another thread
    // holds its lock. The caller must have made sure (quietly) that
    // numpy.random.normal, random and choice are the RandomState's own.
    bool begin_stretch();
    // Whether numpy's own record of the cached normal agrees with the
    // stretch's: a point at which the stretch can end without writing it.
    bool stretch_in_sync() const { return !stretch_has_gauss_; }
    // Lets the lock go and, where they disagree, writes the cached normal
    // back into numpy's RandomState (numpy's get_state and set_state).
    void end_stretch();
    bool in_stretch() const { return stretch_; }

    // Whether a draw met the lock held by another thread since this was last
    // cleared: it was left to numpy's own method, which waits, letting other
    // threads run meanwhile.
    bool waited() const { return waited_; }
    void clear_waited() { waited_ = false; }

private:
    friend GeneratorDraws module_draws();
    // The bit generator of an exact numpy Generator while the C road stands.
    HeldBitGenerator* native();
    // The RandomState's bit generator, while numpy.random.<function> is
    // still its method `own`.
    HeldBitGenerator* legacy(nb::handle function, nb::handle own);
    double stretch_gauss();
    // Writes a cached normal the stretch holds back into numpy's RandomState.
    void give_gauss_back();
    void end_stretch_quietly() noexcept;

    nb::object gen_;
    std::function<nb::object()> fetch_;
    bool looked_ = false;  // whether the generator's kind was settled
    bool exact_ = false;   // an exact Generator, drawn from in C
    bool module_ = false;  // drawing through numpy.random's functions
    HeldBitGenerator held_;
    // The stretch, and its cached normal (numpy's own record holds none
    // while a stretch lasts).
    bool stretch_ = false;
    bool stretch_locked_ = false;  // the lock was taken (other threads exist)
    bool stretch_has_gauss_ = false;
    double stretch_gauss_ = 0.0;
    bool waited_ = false;
};

// Whether numpy's distribution functions, linked into this module from
// numpy `built`, are the ones numpy `running` draws with: either it is the
// same numpy, or both are releases whose random_normal, random_uniform,
// random_standard_uniform, random_bounded_uint64_fill and
// random_standard_normal_fill (with the ziggurat tables) are the same: their
// sources are identical from numpy 2.1 to 2.5. Any other pairing draws on a
// Generator through its own methods. (The process-wide generator's C road
// uses nothing of this library: only the bit generator's own functions, at
// run time, and numpy's legacy algorithms, which numpy keeps unchanged.)
bool distributions_match(std::string_view built, std::string_view running);

// numpy's process-wide generator, as the typing side draws from it: each
// draw calls the numpy.random function of that name, looked up on the
// numpy.random module when the draw is made, so numpy.random.seed() and a
// caller's replacement of those functions are obeyed.
GeneratorDraws module_draws();

// numpy.random and the RandomState behind its draw functions, with that
// RandomState's own methods, held for the interpreter's life.
struct ProcessWide {
    nb::object module, rand, normal, random, choice;
};
const ProcessWide& process_wide();

// Whether numpy.random's normal, random and choice are still that
// RandomState's own methods, asked without running code of a caller's.
bool process_wide_draws_are_numpys();

}  // namespace velmora::binding
