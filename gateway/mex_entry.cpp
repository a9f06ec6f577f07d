// The MEX entry of a plug-in: turns the host's arguments into host-free
// descriptions, runs the plug-in's description, and reports a failure only
// after everything the call owned is gone.  Compiled once per host (GNU
// Octave's MEX headers, MATLAB's, or our own host layer) and linked into
// every plug-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/compiler.h"
#include "gateway/plugin.h"
#include "mex.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using waveprob::gateway::array_class;
using waveprob::gateway::input_array;

array_class class_of(const mxArray* a) {
  if (mxIsDouble(a)) return array_class::double_;
  if (mxIsSingle(a)) return array_class::single;
  if (mxIsLogical(a)) return array_class::logical;
  if (mxIsChar(a)) return array_class::character;
  if (mxIsCell(a)) return array_class::cell;
  if (mxIsStruct(a)) return array_class::structure;
  if (mxIsNumeric(a)) return array_class::integer;
  return array_class::other;
}

// The first element of a real sparse double array.  The hosts' own
// mxGetScalar gives the first stored (non-zero) element instead, which for
// sparse([0 3]) is 3, not the 0 that the argument's first element is.
double first_sparse_element(const mxArray* a) {
  const mwIndex* column_starts = mxGetJc(a);
  const mwIndex* row_indices = mxGetIr(a);
  const bool stored = column_starts[1] > 0 && row_indices[0] == 0;
  return stored ? mxGetPr(a)[0] : 0.0;
}

// Whether `bytes` can be allocated now.  A host ends the call when it cannot
// create an array (MATLAB leaves the MEX file with its own error, Octave
// raises one), so the memory is asked for first where a failure comes back
// to us; the pointer goes through a volatile so that the pair is not
// optimised away.
bool memory_available(std::size_t bytes) {
  void* volatile probe = std::malloc(bytes ? bytes : 1);
  if (!probe) return false;
  std::free(probe);
  return true;
}

// Octave's MEX layer copies every output into an array of its own when the
// call returns, while the outputs still exist: an output needs room for
// itself and, by the last one, for the copies of all.
#ifdef HAVE_OCTAVE
constexpr bool outputs_copied_on_return = true;
#else
constexpr bool outputs_copied_on_return = false;
#endif

class mex_call final : public waveprob::gateway::host_call {
 public:
  mex_call(mxArray** outputs, const mxArray** inputs) : outputs_(outputs), inputs_(inputs) {}

  input_array input(int k, bool values) const override {
    const mxArray* a = inputs_[k];
    input_array d;
    d.type = class_of(a);
    d.is_complex = mxIsComplex(a);
    d.is_sparse = mxIsSparse(a);
    // The values first: Octave keeps a range or a diagonal matrix in a
    // compact form until they are asked for, then replaces it by a plain
    // array, and whatever the compact form had handed out before (its class
    // name, its dimensions) is never freed: 160 bytes a call.
    if (values && d.type == array_class::double_ && !d.is_complex && !d.is_sparse)
      d.data = mxGetPr(a);
    d.class_name = mxGetClassName(a);
    const mwSize* dims = mxGetDimensions(a);
    d.dims.assign(dims, dims + mxGetNumberOfDimensions(a));
    d.rows = mxGetM(a);
    d.cols = mxGetN(a);
    d.elements = mxGetNumberOfElements(a);
    const bool numeric = d.type == array_class::double_ || d.type == array_class::single ||
                         d.type == array_class::integer;
    d.has_scalar = numeric && !d.is_complex && d.elements > 0;
    if (d.has_scalar)
      d.scalar = d.data ? d.data[0] : d.is_sparse ? first_sparse_element(a) : mxGetScalar(a);
    return d;
  }

  bool create_output(int slot, std::size_t rows, std::size_t cols, double** data) override {
    // Bounded so that the sums below cannot overflow: no host has this much.
    if (rows != 0 && cols > SIZE_MAX / sizeof(double) / 8 / rows) return false;
    const std::size_t bytes = rows * cols * sizeof(double);
    output_bytes_ += bytes;
    if (!memory_available(outputs_copied_on_return ? bytes + output_bytes_ : bytes)) return false;
    mxArray* a = nullptr;
    try {
      a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    } catch (...) {  // Octave's error when the memory was gone after all
      return false;
    }
    if (!a) return false;
    outputs_[slot] = a;
    *data = mxGetPr(a);
    return true;
  }

 private:
  mxArray** outputs_;
  const mxArray** inputs_;
  std::size_t output_bytes_ = 0;  // of the outputs created so far and this one
};

// The host's interrupt flag, found by name in the running process: MATLAB
// answers utIsInterruptPending() (its libut), GNU Octave keeps
// octave_interrupt_state, set by its SIGINT handler.  Neither is part of
// the MEX interface, so both are looked up, once, and a host offering
// neither is never asked.
struct host_interrupt {
  bool (*pending)() = nullptr;
  const volatile int* state = nullptr;
};

const host_interrupt& find_host_interrupt() {
  static const host_interrupt found = [] {
    host_interrupt h;
#if defined(_WIN32)
    if (HMODULE ut = GetModuleHandleA("libut.dll"))
      h.pending = reinterpret_cast<bool (*)()>(
          reinterpret_cast<void*>(GetProcAddress(ut, "utIsInterruptPending")));
    if (!h.pending)
      for (const char* library : {"liboctave-7.dll", "liboctinterp-7.dll", "liboctave.dll"})
        if (HMODULE octave = GetModuleHandleA(library))
          if (FARPROC state = GetProcAddress(octave, "octave_interrupt_state"))
            h.state = reinterpret_cast<const volatile int*>(state);
#else
    h.pending = reinterpret_cast<bool (*)()>(dlsym(RTLD_DEFAULT, "utIsInterruptPending"));
    if (!h.pending)
      h.state = static_cast<const volatile int*>(dlsym(RTLD_DEFAULT, "octave_interrupt_state"));
#endif
    return h;
  }();
  return found;
}

bool interrupt_requested(void*) {
  const host_interrupt& h = find_host_interrupt();
  if (h.pending) return h.pending();
  return h.state && *h.state > 0;
}

void print_to_host(const char* text) { mexPrintf("%s", text); }

}  // namespace

extern "C" WAVEPROB_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                            const mxArray* prhs[]) {
  waveprob::gateway::failure f;
  {
    mex_call host(plhs, prhs);
    f = waveprob::gateway::run(waveprob::gateway::this_plugin(), nlhs, nrhs, host,
                               {interrupt_requested, nullptr}, print_to_host);
  }
  if (!f.failed) return;
  // The host's interrupt is still pending: evaluating anything lets the host
  // act on it (GNU Octave unwinds the call with an ordinary interrupt).
  if (f.interrupted) mexEvalString("");
  if (f.id[0] == '\0')
    mexErrMsgTxt(f.message);
  else
    mexErrMsgIdAndTxt(f.id, "%s", f.message);
}
