#include "binding/numpy_draws.hpp"

#include <numpy/random/distributions.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "binding/arrays.hpp"
#include "binding/host.hpp"

namespace velmora::binding {

struct GeneratorDraws::Native {
    nb::object bit_generator;     // keeps the state below alive
    nb::object acquire, release;  // its lock's, bound once
    bitgen_t* bitgen;
    bool held = false;

    // The bit generator's lock is taken at the first draw and kept until the
    // call ends or hands control to a caller's code, so a run of draws pays
    // for it once. It is re-entrant: a caller's code on this thread may draw
    // from the same generator meanwhile.
    bitgen_t* locked() {
        if (!held) {
            if (!nb::steal(PyObject_CallNoArgs(acquire.ptr()))) throw nb::python_error();
            held = true;
        }
        return bitgen;
    }
    void unlock() noexcept {
        if (!held) return;
        held = false;
        if (!nb::steal(PyObject_CallNoArgs(release.ptr()))) PyErr_WriteUnraisable(release.ptr());
    }
};

// numpy's process-wide RandomState, drawn from in C with its legacy
// algorithms while numpy.random's draw functions are still its own bound
// methods. Its uniform doubles come straight from its bit generator. Its
// normals keep a cached second value inside the RandomState, out of reach
// but through get_state and set_state, which cost more than a few dozen
// draws: so normals are made in C only when the caller asks for it (a long
// run of draws in which nothing of a caller's runs), the cache read at the
// first of them and written back when the lock is let go; otherwise each
// normal is numpy's own call.
struct GeneratorDraws::Legacy {
    nb::object rand, acquire, release;
    bitgen_t* bitgen;
    bool held = false;      // the bit generator's lock
    bool cached = false;    // the normal cache below was read from the RandomState
    bool has_gauss = false;
    double gauss = 0.0;
    bool kept_has_gauss = false;  // what the RandomState holds meanwhile
    double kept_gauss = 0.0;

    bitgen_t* locked() {
        if (held) return bitgen;
        if (!nb::steal(PyObject_CallNoArgs(acquire.ptr()))) throw nb::python_error();
        held = true;
        return bitgen;
    }
    void unlock() noexcept {
        if (!held) return;
        if (cached && (has_gauss != kept_has_gauss || gauss != kept_gauss)) {
            try {
                nb::object st = host::get(rand, name<"get_state">())(nb::arg("legacy") = false);
                st["has_gauss"] = nb::int_(has_gauss ? 1 : 0);
                st["gauss"] = nb::float_(gauss);
                host::get(rand, name<"set_state">())(st);
            } catch (nb::python_error& e) {
                e.restore();
                PyErr_WriteUnraisable(rand.ptr());
            }
        }
        cached = false;
        held = false;
        if (!nb::steal(PyObject_CallNoArgs(release.ptr()))) PyErr_WriteUnraisable(release.ptr());
    }

    // RandomState's gauss: the polar method, each call giving one value and
    // keeping the other for the next.
    double next_gauss() {
        bitgen_t* g = locked();
        if (!cached) {
            nb::object st = host::get(rand, name<"get_state">())(nb::arg("legacy") = false);
            kept_has_gauss = has_gauss = host::truth(st["has_gauss"]);
            kept_gauss = gauss = host::to_double(st["gauss"]);
            cached = true;
        }
        if (has_gauss) {
            const double kept = gauss;
            has_gauss = false;
            gauss = 0.0;
            return kept;
        }
        double x1, x2, r2;
        do {
            x1 = 2.0 * g->next_double(g->state) - 1.0;
            x2 = 2.0 * g->next_double(g->state) - 1.0;
            r2 = x1 * x1 + x2 * x2;
        } while (r2 >= 1.0 || r2 == 0.0);
        const double f = std::sqrt(-2.0 * std::log(r2) / r2);
        gauss = f * x1;
        has_gauss = true;
        return f * x2;
    }
};

namespace {

// numpy.random.Generator itself, as numpy defines it (rebinding the name in
// numpy.random changes no generator's type).
PyTypeObject* generator_type() {
    static PyObject* type =
        nb::object(nb::module_::import_("numpy.random._generator").attr("Generator")).release().ptr();
    return reinterpret_cast<PyTypeObject*>(type);
}

[[noreturn]] void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

// Generator.normal's argument check.
void check_scale(double scale) {
    if (scale < 0.0) raise(PyExc_ValueError, "scale < 0");
}

// gen.<method>(*args, **{kwname: last arg}) with the arguments made here
// (new references, or null when making one failed).
nb::object call(nb::handle gen, nb::handle method, std::initializer_list<PyObject*> args,
                PyObject* kwnames = nullptr) {
    PyObject* argv[4] = {gen.ptr()};
    std::size_t n = 1;
    bool ok = true;
    for (PyObject* a : args) {
        argv[n++] = a;
        ok = ok && a;
    }
    nb::object result;
    if (ok) {
        std::size_t nkw = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
        result = nb::steal(PyObject_VectorcallMethod(method.ptr(), argv,
                                                     (n - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                     kwnames));
    }
    for (std::size_t i = 1; i < n; ++i) Py_XDECREF(argv[i]);
    if (!result) throw nb::python_error();
    return result;
}

PyObject* kwnames(nb::handle name) { return PyTuple_Pack(1, name.ptr()); }

}  // namespace

// numpy.random, the process-wide RandomState behind its draw functions, and
// that RandomState's own methods, held for the interpreter's life.
struct ProcessWide {
    nb::object module, dict, rand, normal, random, choice;
};
const ProcessWide& process_wide() {
    static const ProcessWide* p = [] {
        nb::module_ random = nb::module_::import_("numpy.random");
        nb::object rand = nb::module_::import_("numpy.random.mtrand").attr("_rand");
        nb::object methods = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(rand.ptr())->tp_dict));
        return new ProcessWide{random, random.attr("__dict__"), rand, methods["normal"], methods["random"],
                               methods["choice"]};
    }();
    return *p;
}

GeneratorDraws module_draws() {
    GeneratorDraws draws(process_wide().module);
    draws.module_ = true;
    return draws;
}

GeneratorDraws::Legacy* GeneratorDraws::legacy(nb::handle function, nb::handle own) {
    if (!module_) return nullptr;
    // While nothing of a caller's runs, numpy.random's functions stay as the
    // first look found them.
    if (native_normals_)
        for (PyObject* known : genuine_)
            if (known == own.ptr()) return legacy_.get();
    const ProcessWide& pw = process_wide();
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(pw.dict.ptr(), function.ptr(), &found) < 0) throw nb::python_error();
    nb::object fn = nb::steal(found);
    const bool genuine = fn && PyMethod_Check(fn.ptr()) && PyMethod_GET_SELF(fn.ptr()) == pw.rand.ptr() &&
                         PyMethod_GET_FUNCTION(fn.ptr()) == own.ptr();
    if (!genuine) {
        // A caller's function, or a RandomState of the caller's: it sees the
        // stream as numpy keeps it.
        unlock();
        return nullptr;
    }
    if (!legacy_) {
        auto l = std::make_unique<Legacy>();
        l->rand = pw.rand;
        nb::object bit_generator = host::get(pw.rand, name<"_bit_generator">());
        nb::object capsule = host::get(bit_generator, name<"capsule">());
        l->bitgen = static_cast<bitgen_t*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
        if (!l->bitgen) throw nb::python_error();
        nb::object lock = host::get(bit_generator, name<"lock">());
        l->acquire = host::get(lock, name<"acquire">());
        l->release = host::get(lock, name<"release">());
        legacy_ = std::move(l);
    }
    if (native_normals_)
        for (PyObject*& known : genuine_)
            if (!known) {
                known = own.ptr();
                break;
            }
    return legacy_.get();
}

GeneratorDraws::GeneratorDraws(nb::handle generator) : gen_(nb::borrow(generator)) {}
GeneratorDraws::GeneratorDraws(std::function<nb::object()> fetch) : fetch_(std::move(fetch)) {}
GeneratorDraws::~GeneratorDraws() { unlock(); }

void GeneratorDraws::unlock() noexcept {
    if (native_) native_->unlock();
    if (legacy_) legacy_->unlock();
}
GeneratorDraws::GeneratorDraws(GeneratorDraws&&) noexcept = default;

namespace {

// RandomState.choice(n, p=p) for one sample: its checks of p, with its
// texts, then the cumulative sum normalised by its last entry and searched
// to the right of one double.
std::int64_t legacy_choice(GeneratorDraws::Legacy& l, std::int64_t n, std::span<const double> p) {
    if (n <= 0) raise(PyExc_ValueError, "a must be greater than 0 unless no samples are taken");
    if (static_cast<std::int64_t>(p.size()) != n) raise(PyExc_ValueError, "'a' and 'p' must have same size");
    // Kahan's compensated sum, as numpy's legacy choice forms it.
    double sum = p.empty() ? 0.0 : p[0], c = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        const double y = p[i] - c;
        const double t = sum + y;
        c = (t - sum) - y;
        sum = t;
    }
    if (std::isnan(sum)) raise(PyExc_ValueError, "probabilities contain NaN");
    for (double v : p)
        if (v < 0.0) raise(PyExc_ValueError, "probabilities are not non-negative");
    const double atol = 1.4901161193847656e-08;  // sqrt(float64 eps)
    if (std::fabs(sum - 1.0) > atol) raise(PyExc_ValueError, "probabilities do not sum to 1");
    std::vector<double> cdf(p.size());
    double running = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) cdf[i] = running = running + p[i];
    const double last = cdf.back();
    for (double& v : cdf) v /= last;
    bitgen_t* g = l.locked();
    const double u = g->next_double(g->state);
    return std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin();
}

}  // namespace

nb::handle GeneratorDraws::generator() {
    if (!gen_) gen_ = fetch_();
    return gen_;
}

GeneratorDraws::Native* GeneratorDraws::native() {
    if (looked_) return native_.get();
    nb::handle gen = generator();
    looked_ = true;
    // A Generator's methods cannot be replaced (its type is fixed, its
    // instances have no attributes of their own): the exact type says all.
    if (Py_TYPE(gen.ptr()) != generator_type()) return nullptr;
    auto n = std::make_unique<Native>();
    n->bit_generator = host::get(gen, name<"bit_generator">());
    nb::object capsule = host::get(n->bit_generator, name<"capsule">());
    n->bitgen = static_cast<bitgen_t*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!n->bitgen) throw nb::python_error();
    nb::object lock = host::get(n->bit_generator, name<"lock">());
    n->acquire = host::get(lock, name<"acquire">());
    n->release = host::get(lock, name<"release">());
    native_ = std::move(n);
    return native_.get();
}

double GeneratorDraws::normal(double loc, double scale) {
    if (Native* n = native()) {
        check_scale(scale);
        return random_normal(n->locked(), loc, scale);
    }
    if (Legacy* l = legacy(name<"normal">(), process_wide().normal); l && native_normals_) {
        check_scale(scale);
        return loc + scale * l->next_gauss();
    }
    return host::to_double(call(generator(), name<"normal">(), {host::new_float(loc), host::new_float(scale)}));
}

void GeneratorDraws::normal(double loc, double scale, std::span<double> out) {
    if (Native* n = native()) {
        check_scale(scale);
        bitgen_t* bitgen = n->locked();
        for (double& v : out) v = random_normal(bitgen, loc, scale);
        return;
    }
    static PyObject* size = kwnames(name<"size">());
    nb::object r = call(generator(), name<"normal">(),
                        {host::new_float(loc), host::new_float(scale), PyLong_FromSize_t(out.size())}, size);
    copy_doubles(r, out);
}

double GeneratorDraws::uniform(double low, double high) {
    if (Native* n = native()) {
        // Generator.uniform's checks, in its order.
        const double range = high - low;
        if (!std::isfinite(range)) raise(PyExc_OverflowError, "high - low range exceeds valid bounds");
        if (range < 0.0) raise(PyExc_ValueError, "high - low < 0");
        return random_uniform(n->locked(), low, range);
    }
    return host::to_double(call(generator(), name<"uniform">(), {host::new_float(low), host::new_float(high)}));
}

double GeneratorDraws::random() {
    if (Native* n = native()) {
        return random_standard_uniform(n->locked());
    }
    if (Legacy* l = legacy(name<"random">(), process_wide().random)) {
        bitgen_t* g = l->locked();
        return g->next_double(g->state);
    }
    return host::to_double(call(generator(), name<"random">(), {}));
}

double GeneratorDraws::choice(std::span<const double> options) {
    if (Native* n = native()) {
        if (options.empty()) raise(PyExc_ValueError, "a cannot be empty unless no samples are taken");
        // The index as Generator.integers(0, len(options)) draws it.
        std::uint64_t index;
        random_bounded_uint64_fill(n->locked(), 0, options.size() - 1, 1, false, &index);
        return options[index];
    }
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(options.size()));
    if (list)
        for (std::size_t i = 0; i < options.size(); ++i)
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), host::new_float(options[i]));
    return host::to_double(call(generator(), name<"choice">(), {list}));
}

std::int64_t GeneratorDraws::choice(std::int64_t n, std::span<const double> p) {
    if (Legacy* l = legacy(name<"choice">(), process_wide().choice)) return legacy_choice(*l, n, p);
    static PyObject* p_kw = kwnames(name<"p">());
    nb::object r = call(generator(), name<"choice">(), {PyLong_FromLongLong(n), new_array(p).release().ptr()}, p_kw);
    // The index is used as a list index: what a list refuses is refused alike.
    if (!PyIndex_Check(r.ptr())) {
        PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                     Py_TYPE(r.ptr())->tp_name);
        throw nb::python_error();
    }
    const Py_ssize_t i = PyNumber_AsSsize_t(r.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    return i;
}

void GeneratorDraws::standard_normal(std::span<double> out) {
    if (Native* n = native()) {
        random_standard_normal_fill(n->locked(), static_cast<npy_intp>(out.size()), out.data());
        return;
    }
    nb::object r = call(generator(), name<"standard_normal">(), {PyLong_FromSize_t(out.size())});
    copy_doubles(r, out);
}

}  // namespace velmora::binding
