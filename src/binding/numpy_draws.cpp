#include "binding/numpy_draws.hpp"

#include <numpy/random/distributions.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <cmath>
#include <string_view>
#include <vector>

#include "binding/arrays.hpp"
#include "binding/host.hpp"
#include "binding/roads.hpp"

namespace velmora::binding {

namespace {

[[noreturn]] void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

// numpy's check of a parameter that must not be negative: its sign bit is
// refused (-0.0 too), NaN is let through.
void check_non_negative(double v, const char* message) {
    if (!std::isnan(v) && std::signbit(v)) raise(PyExc_ValueError, message);
}

// numpy's own bit generator classes, from the modules that define them.
bool numpy_bit_generator(PyTypeObject* type) {
    static const std::array<PyObject*, 5> types = [] {
        std::array<PyObject*, 5> t{};
        const std::pair<const char*, const char*> defs[] = {{"numpy.random._mt19937", "MT19937"},
                                                            {"numpy.random._pcg64", "PCG64"},
                                                            {"numpy.random._pcg64", "PCG64DXSM"},
                                                            {"numpy.random._philox", "Philox"},
                                                            {"numpy.random._sfc64", "SFC64"}};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = nb::object(nb::module_::import_(defs[i].first).attr(defs[i].second)).release().ptr();
        return t;
    }();
    return std::find(types.begin(), types.end(), reinterpret_cast<PyObject*>(type)) != types.end();
}

// numpy.random.Generator itself, as numpy defines it (rebinding the name in
// numpy.random changes no generator's type).
PyTypeObject* generator_type() {
    static PyObject* type =
        nb::object(nb::module_::import_("numpy.random._generator").attr("Generator")).release().ptr();
    return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

bool distributions_match(std::string_view built, std::string_view running) {
    auto minor_of = [](std::string_view v) -> int {
        int major = 0, minor = -1;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
        if (ec != std::errc() || p == v.data() + v.size() || *p != '.') return -1;
        std::from_chars(p + 1, v.data() + v.size(), minor);
        return major == 2 ? minor : -1;
    };
    if (running == built) return true;
    const int a = minor_of(built), b = minor_of(running);
    return a >= 1 && a <= 5 && b >= 1 && b <= 5;
}

namespace {

// Whether numpy's distribution functions linked into this module are the
// ones the numpy running it uses. A version that is no str, or has no UTF-8
// form, names no release the module knows.
bool linked_distributions_match() {
    static const bool match = [] {
        nb::object running = nb::module_::import_("numpy").attr("__version__");
        if (!PyUnicode_Check(running.ptr())) return false;
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(running.ptr(), &size);
        if (!text) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw nb::python_error();
            PyErr_Clear();
            return false;
        }
        return distributions_match(VELMORA_NUMPY_VERSION, std::string_view(text, static_cast<std::size_t>(size)));
    }();
    return match;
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

// The names of a call's keyword arguments: (name,), held for the process by
// the static it initialises (which stays unmade, and is made at the next
// call, where memory ran out).
PyObject* kwnames(nb::handle name) {
    PyObject* names = PyTuple_Pack(1, name.ptr());
    if (!names) throw nb::python_error();
    return names;
}

// A draw made by calling the generator's own method.
nb::object drawn(nb::handle gen, nb::handle method, std::initializer_list<PyObject*> args,
                 PyObject* kwnames = nullptr) {
    took(Road::drawn_through_python);
    return call(gen, method, args, kwnames);
}

// A value drawn in C.
template <class T>
T in_c(T value) {
    took(Road::drawn_in_c);
    return value;
}

// Whether this thread is the interpreter's only one. Taking a bit
// generator's lock needs the interpreter, which this thread holds: alone, it
// knows no one else holds the lock, nor can take it, until the thread lets
// the interpreter go (which a C draw never does).
bool alone() {
    PyThreadState* me = PyThreadState_Get();
    PyThreadState* first = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(me));
    return first == me && PyThreadState_Next(first) == nullptr;
}

// The bit generator's lock for one stretch of C draws: taken (or known to be
// free, when no other thread exists) if no one holds it, without waiting.
class Locked {
public:
    explicit Locked(HeldBitGenerator& h) : h_(h), free_(alone()) {
        if (!free_) free_ = taken_ = h.try_lock();
    }
    ~Locked() {
        if (taken_) h_.unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return free_; }

private:
    HeldBitGenerator& h_;
    bool free_, taken_ = false;
};

// The `_bit_generator` attribute of numpy's Generator or RandomState, read
// through the class's own getter (what the `bit_generator` property returns).
class BitGeneratorSlot {
public:
    explicit BitGeneratorSlot(nb::handle type) {
        PyObject* d = _PyType_Lookup(reinterpret_cast<PyTypeObject*>(type.ptr()), name<"_bit_generator">().ptr());
        if (d && Py_IS_TYPE(d, &PyGetSetDescr_Type)) def_ = reinterpret_cast<PyGetSetDescrObject*>(d)->d_getset;
        if (!def_ || !def_->get) throw std::runtime_error("numpy's generator has no _bit_generator");
    }
    nb::object of(nb::handle generator) const {
        PyObject* bg = def_->get(generator.ptr(), def_->closure);
        if (!bg) throw nb::python_error();
        return nb::steal(bg);
    }

private:
    PyGetSetDef* def_ = nullptr;
};

// RandomState's legacy gauss: the polar method, each call giving one value
// and keeping the other for the next.
double polar_gauss(bitgen_t* g, bool& has_gauss, double& gauss) {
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

// The checks RandomState.choice(n, p=p) makes of p for one sample, with its
// texts, and the cumulative sum it searches, normalised by its last entry.
std::vector<double> legacy_cdf(std::int64_t n, std::span<const double> p) {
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
    return cdf;
}

// The index a uniform double finds in the cumulative sum, searched to the
// right, as RandomState.choice finds it.
std::int64_t cdf_index(const std::vector<double>& cdf, double u) {
    return std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin();
}

}  // namespace

bool HeldBitGenerator::hold(nb::handle bit_generator) {
    if (bit_generator.ptr() == object.ptr()) return true;
    object.reset();
    bitgen = nullptr;
    if (!numpy_bit_generator(Py_TYPE(bit_generator.ptr()))) return false;
    // Read-only attributes of numpy's own classes: reading them runs nothing.
    nb::object capsule = host::get(bit_generator, name<"capsule">());
    auto* state = static_cast<bitgen_t*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!state) throw nb::python_error();
    nb::object lock = host::get(bit_generator, name<"lock">());
    acquire = host::get(lock, name<"acquire">());
    release = host::get(lock, name<"release">());
    bitgen = state;
    object = nb::borrow(bit_generator);
    return true;
}

bool HeldBitGenerator::try_lock() {
    nb::object got = nb::steal(PyObject_CallOneArg(acquire.ptr(), Py_False));
    if (!got) throw nb::python_error();
    return got.ptr() == Py_True;
}

void HeldBitGenerator::unlock() noexcept {
    if (!nb::steal(PyObject_CallNoArgs(release.ptr()))) PyErr_WriteUnraisable(release.ptr());
}

const ProcessWide& process_wide() {
    static const ProcessWide* p = [] {
        nb::module_ random = nb::module_::import_("numpy.random");
        nb::object rand = nb::module_::import_("numpy.random.mtrand").attr("_rand");
        nb::object methods = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(rand.ptr())->tp_dict));
        return new ProcessWide{random, rand, methods["normal"], methods["random"], methods["choice"]};
    }();
    return *p;
}

namespace {

// numpy.random's RandomState's bit generator now.
nb::object rand_bit_generator() {
    static const BitGeneratorSlot slot(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(process_wide().rand.ptr()))));
    return slot.of(process_wide().rand);
}

// numpy.random's RandomState's state, as get_state(legacy=False) gives it.
nb::object rand_state() {
    static PyObject* legacy_kw = kwnames(name<"legacy">());
    return call(process_wide().rand, name<"get_state">(), {Py_NewRef(Py_False)}, legacy_kw);
}

// Whether `fn` (found as numpy.random.<function>) is the RandomState's own
// method `own`.
bool rand_method(nb::handle fn, nb::handle own) {
    return fn && PyMethod_Check(fn.ptr()) && PyMethod_GET_SELF(fn.ptr()) == process_wide().rand.ptr() &&
           PyMethod_GET_FUNCTION(fn.ptr()) == own.ptr();
}

}  // namespace

bool process_wide_draws_are_numpys() {
    const ProcessWide& pw = process_wide();
    for (auto [function, own] : {std::pair{name<"normal">(), pw.normal}, std::pair{name<"random">(), pw.random},
                                 std::pair{name<"choice">(), pw.choice}})
        if (!rand_method(host::quiet_global(pw.module, function), own)) return false;
    return true;
}

GeneratorDraws module_draws() {
    GeneratorDraws draws(process_wide().module);
    draws.module_ = true;
    return draws;
}

GeneratorDraws::GeneratorDraws(nb::handle generator) : gen_(nb::borrow(generator)) {}
GeneratorDraws::GeneratorDraws(std::function<nb::object()> fetch) : fetch_(std::move(fetch)) {}
GeneratorDraws::~GeneratorDraws() { end_stretch_quietly(); }
GeneratorDraws::GeneratorDraws(GeneratorDraws&&) noexcept = default;

nb::handle GeneratorDraws::generator() {
    if (!gen_) gen_ = fetch_();
    return gen_;
}

HeldBitGenerator* GeneratorDraws::native() {
    if (!looked_) {
        looked_ = true;
        nb::handle gen = generator();
        // A Generator's methods cannot be replaced (its type is fixed, its
        // instances have no attributes of their own): the exact type says all.
        exact_ = !module_ && Py_TYPE(gen.ptr()) == generator_type() && linked_distributions_match();
    }
    if (!exact_) return nullptr;
    // Its bit generator as it is now.
    static const BitGeneratorSlot slot(nb::handle(reinterpret_cast<PyObject*>(generator_type())));
    nb::object bit_generator = slot.of(gen_);
    return held_.hold(bit_generator) ? &held_ : nullptr;
}

HeldBitGenerator* GeneratorDraws::legacy(nb::handle function, nb::handle own) {
    if (!module_) return nullptr;
    // Nothing of a caller's runs in a stretch: what began it stands.
    if (stretch_) return &held_;
    const ProcessWide& pw = process_wide();
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(PyModule_GetDict(pw.module.ptr()), function.ptr(), &found) < 0) throw nb::python_error();
    // A caller's function, or a RandomState of the caller's, sees the
    // stream as numpy keeps it.
    if (!rand_method(nb::steal(found), own)) return nullptr;
    nb::object bit_generator = rand_bit_generator();
    return held_.hold(bit_generator) ? &held_ : nullptr;
}

// --- the stretch ------------------------------------------------------------------

bool GeneratorDraws::begin_stretch() {
    if (!module_ || stretch_) return stretch_;
    const ProcessWide& pw = process_wide();
    nb::object st = rand_state();
    stretch_has_gauss_ = host::truth(st["has_gauss"]);
    stretch_gauss_ = stretch_has_gauss_ ? host::to_double(st["gauss"]) : 0.0;
    // numpy's own standard_normal hands out the cached value, which the
    // stretch now holds in its place.
    if (stretch_has_gauss_) call(pw.rand, name<"standard_normal">(), {});
    bool held;
    try {
        nb::object bit_generator = rand_bit_generator();
        held = held_.hold(bit_generator) && (alone() || (stretch_locked_ = held_.try_lock()));
    } catch (...) {
        // numpy's record gets its cached normal back, as if never asked.
        host::while_failing(pw.rand, [&] { give_gauss_back(); });
        throw;
    }
    if (held) {
        stretch_ = true;
        return true;
    }
    give_gauss_back();  // nothing was drawn
    return false;
}

void GeneratorDraws::end_stretch() {
    if (!stretch_) return;
    stretch_ = false;
    if (stretch_locked_) held_.unlock();
    stretch_locked_ = false;
    give_gauss_back();
}

void GeneratorDraws::give_gauss_back() {
    if (!stretch_has_gauss_) return;
    stretch_has_gauss_ = false;
    nb::object st = rand_state();
    st["has_gauss"] = nb::int_(1);
    st["gauss"] = nb::float_(stretch_gauss_);
    call(process_wide().rand, name<"set_state">(), {st.release().ptr()});
}

void GeneratorDraws::end_stretch_quietly() noexcept {
    if (stretch_) host::while_failing(process_wide().rand, [&] { end_stretch(); });
}

double GeneratorDraws::stretch_gauss() {
    return polar_gauss(held_.bitgen, stretch_has_gauss_, stretch_gauss_);
}

// --- the draws --------------------------------------------------------------------

double GeneratorDraws::normal(double loc, double scale) {
    if (HeldBitGenerator* h = native()) {
        check_non_negative(scale, "scale < 0");
        if (Locked lock{*h}) return in_c(random_normal(h->bitgen, loc, scale));
        waited_ = true;
    } else if (stretch_) {
        check_non_negative(scale, "scale < 0");
        return in_c(loc + scale * stretch_gauss());
    } else if (HeldBitGenerator* l = legacy(name<"normal">(), process_wide().normal)) {
        // RandomState.normal is loc + scale * its gauss, whose cached second
        // value only numpy's own methods reach: its standard_normal gives the
        // gauss, without normal's conversion of the arguments to arrays.
        check_non_negative(scale, "scale < 0");
        if (!alone()) {
            // Whether numpy will wait for the lock.
            if (l->try_lock())
                l->unlock();
            else
                waited_ = true;
        }
        return loc + scale * host::to_double(drawn(process_wide().rand, name<"standard_normal">(), {}));
    }
    return host::to_double(drawn(generator(), name<"normal">(), {host::new_float(loc), host::new_float(scale)}));
}

void GeneratorDraws::normal(double loc, double scale, std::span<double> out) {
    if (HeldBitGenerator* h = native()) {
        check_non_negative(scale, "scale < 0");
        if (Locked lock{*h}) {
            for (double& v : out) v = random_normal(h->bitgen, loc, scale);
            took(Road::drawn_in_c);
            return;
        }
        waited_ = true;
    }
    static PyObject* size = kwnames(name<"size">());
    nb::object r = drawn(generator(), name<"normal">(),
                        {host::new_float(loc), host::new_float(scale), PyLong_FromSize_t(out.size())}, size);
    copy_doubles(r, out);
}

double GeneratorDraws::uniform(double low, double high) {
    if (HeldBitGenerator* h = native()) {
        // Generator.uniform's checks, in its order.
        const double range = high - low;
        if (!std::isfinite(range)) raise(PyExc_OverflowError, "high - low range exceeds valid bounds");
        check_non_negative(range, "high - low < 0");
        if (Locked lock{*h}) return in_c(random_uniform(h->bitgen, low, range));
        waited_ = true;
    }
    return host::to_double(drawn(generator(), name<"uniform">(), {host::new_float(low), host::new_float(high)}));
}

double GeneratorDraws::random() {
    if (HeldBitGenerator* h = native()) {
        if (Locked lock{*h}) return in_c(random_standard_uniform(h->bitgen));
        waited_ = true;
    } else if (stretch_) {
        return in_c(held_.bitgen->next_double(held_.bitgen->state));
    } else if (HeldBitGenerator* l = legacy(name<"random">(), process_wide().random)) {
        if (Locked lock{*l}) return in_c(l->bitgen->next_double(l->bitgen->state));
        waited_ = true;
    }
    return host::to_double(drawn(generator(), name<"random">(), {}));
}

double GeneratorDraws::choice(std::span<const double> options) {
    if (HeldBitGenerator* h = native()) {
        if (options.empty()) raise(PyExc_ValueError, "a cannot be empty unless no samples are taken");
        if (Locked lock{*h}) {
            // The index as Generator.integers(0, len(options)) draws it.
            std::uint64_t index;
            random_bounded_uint64_fill(h->bitgen, 0, options.size() - 1, 1, false, &index);
            return in_c(options[index]);
        }
        waited_ = true;
    }
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(options.size()));
    for (std::size_t i = 0; list && i < options.size(); ++i) {
        PyObject* option = host::new_float(options[i]);
        if (!option) Py_CLEAR(list);
        else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), option);
    }
    return host::to_double(drawn(generator(), name<"choice">(), {list}));
}

std::int64_t GeneratorDraws::choice(std::int64_t n, std::span<const double> p) {
    if (HeldBitGenerator* l = legacy(name<"choice">(), process_wide().choice)) {
        const std::vector<double> cdf = legacy_cdf(n, p);
        if (stretch_) return in_c(cdf_index(cdf, l->bitgen->next_double(l->bitgen->state)));
        if (Locked lock{*l}) return in_c(cdf_index(cdf, l->bitgen->next_double(l->bitgen->state)));
        waited_ = true;
    }
    static PyObject* p_kw = kwnames(name<"p">());
    nb::object r = drawn(generator(), name<"choice">(), {PyLong_FromLongLong(n), new_array(p).release().ptr()}, p_kw);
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
    if (HeldBitGenerator* h = native()) {
        if (Locked lock{*h}) {
            random_standard_normal_fill(h->bitgen, static_cast<npy_intp>(out.size()), out.data());
            took(Road::drawn_in_c);
            return;
        }
        waited_ = true;
    }
    nb::object r = drawn(generator(), name<"standard_normal">(), {PyLong_FromSize_t(out.size())});
    copy_doubles(r, out);
}

}  // namespace velmora::binding
