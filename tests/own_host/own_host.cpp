/*
 * Implements the host calls declared in mex.h over a plain struct that keeps a shape, dense
 * column-major real values and, for sparse arrays, a compressed-column copy. Tests build arrays
 * with make_array, make_double or make_scalar, open a plug-in once with opened_plugin, and run it
 * through plugin_library::call. call sets inside_call while mexFunction runs and turns the
 * plugin_error thrown by the error calls into a call_result. The counter live rises in new_array
 * and falls in mxDestroyArray, so a test can check that every array was freed. fail_creation arms
 * a countdown that makes a chosen mxCreateDoubleMatrix return null.
 */
#include "own_host.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <map>
#include <stdexcept>

// values always holds one entry per element, whatever the type; complex is only a flag, and no
// imaginary parts are stored.
struct own_host_array {
  own_host::array_type type;
  bool complex;
  bool sparse;
  std::vector<std::size_t> dims;
  std::vector<double> values;  // real parts, column by column
  // A sparse array's storage: the non-zero values, their row indices, and
  // where each column starts among them.
  std::vector<double> stored;
  // One row index per entry of stored, in the same order.
  std::vector<std::size_t> row_indices;
  // cols + 1 entries starting at 0, so column j's entries are stored[column_starts[j] ..
  // column_starts[j+1]).
  std::vector<std::size_t> column_starts;
};

namespace own_host {
namespace {

// Plain globals shared by every plug-in the process opens.
long live = 0;
// Zero means off; a positive n is decremented by each mxCreateDoubleMatrix, and the call that
// brings it to 0 fails, so n = 2 lets one creation succeed and fails the second; it then stays 0.
long creations_until_failure = 0;
// Set and cleared by the scope in plugin_library::call, and also cleared by the error calls before
// they throw.
bool inside_call = false;

// Thrown by the error calls; caught by plugin_library::call.
struct plugin_error {
  std::string id;
  std::string message;
};

// Any zero dimension gives 0 elements; new_array never passes an empty shape.
std::size_t element_count(const std::vector<std::size_t>& dims) {
  std::size_t count = 1;
  for (std::size_t d : dims) count *= d;
  return count;
}

mxArray* new_array(array_type type, std::vector<std::size_t> dims, bool complex, bool sparse) {
  while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
  std::vector<double> values(element_count(dims), 0.0);
  auto* a =
      new own_host_array{type, complex, sparse, std::move(dims), std::move(values), {}, {}, {}};
  ++live;
  return a;
}

// Appends to stored and row_indices, so it runs once, on a fresh array, from make_array; a 2x2
// array {1, 0, 0, 3} gives stored {1, 3}, row_indices {0, 1}, column_starts {0, 1, 2}.
void pack_sparse(own_host_array& a) {
  // Dimensions past the second fold into columns; zero rows gives no columns and column_starts
  // {0}.
  const std::size_t rows = a.dims[0], cols = rows ? a.values.size() / rows : 0;
  a.column_starts.assign(1, 0);
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) {
      const double x = a.values[i + rows * j];
      // -0.0 compares equal to 0.0 and is dropped too; NaN compares unequal and is kept.
      if (x == 0.0) continue;
      a.stored.push_back(x);
      a.row_indices.push_back(i);
    }
    a.column_starts.push_back(a.stored.size());
  }
  // Hosts hand out valid pointers even for an array with nothing stored.
  a.stored.reserve(1);
  a.row_indices.reserve(1);
}

// The system's loader: a library opened by its file name, a symbol found
// in it, the library closed.
#if defined(_WIN32)
void* open_library(const std::string& path) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library)
    throw std::runtime_error("cannot open " + path + ": error " + std::to_string(GetLastError()));
  return reinterpret_cast<void*>(library);
}
void* find_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* open_library(const std::string& path) {
  // RTLD_NOW resolves every symbol at open, so an unresolved host call fails here rather than in
  // mid-call; RTLD_LOCAL keeps the plug-in's symbols from resolving another library's.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error("cannot open " + path + ": " + dlerror());
  return library;
}
void* find_symbol(void* library, const char* name) { return dlsym(library, name); }
void close_library(void* library) { dlclose(library); }
#endif

// Logical, char, cell, struct and function handle are not numeric here, so mxGetPr gives them
// null.
bool is_numeric(array_type t) {
  return t == array_type::double_ || t == array_type::single || t == array_type::int8 ||
         t == array_type::int32 || t == array_type::uint8;
}

}  // namespace

// Values past the element count are ignored and missing ones stay 0; the dense values are kept
// even for a sparse array, so mxGetNumberOfElements still counts every element.
array_ptr make_array(array_type type, const std::vector<std::size_t>& dims,
                     const std::vector<double>& values, bool complex, bool sparse) {
  // Owned at once, so the array is destroyed if packing throws.
  array_ptr a(new_array(type, dims, complex, sparse));
  for (std::size_t k = 0; k < values.size() && k < a->values.size(); ++k) a->values[k] = values[k];
  if (sparse) pack_sparse(*a);
  return a;
}

array_ptr make_double(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  return make_array(array_type::double_, {rows, cols}, values);
}

array_ptr make_scalar(double value) { return make_double(1, 1, {value}); }

std::vector<std::size_t> dims(const mxArray* a) { return a->dims; }
std::vector<double> values(const mxArray* a) { return a->values; }
long live_arrays() { return live; }
bool in_plugin_call() { return inside_call; }
void fail_creation(long n) { creations_until_failure = n; }

// A throwing constructor runs no destructor, so the library is closed here before the throw.
plugin_library::plugin_library(const std::string& path) {
  handle_ = open_library(path);
  entry_ = reinterpret_cast<void (*)(int, mxArray**, int, const mxArray**)>(
      find_symbol(handle_, "mexFunction"));
  if (!entry_) {
    close_library(handle_);
    throw std::runtime_error(path + " exports no mexFunction");
  }
}

plugin_library::~plugin_library() { close_library(handle_); }

const plugin_library& opened_plugin(const std::string& path) {
  // operator[] inserts an empty slot first; if opening throws, the slot stays null and the next
  // call tries again.
  static std::map<std::string, std::unique_ptr<plugin_library>> opened;
  std::unique_ptr<plugin_library>& slot = opened[path];
  if (!slot) slot = std::make_unique<plugin_library>(path);
  return *slot;
}

call_result plugin_library::call(int nlhs, const std::vector<const mxArray*>& inputs) const {
  // At least one slot, so a plug-in that sets plhs[0] with nlhs 0 writes into owned storage, and
  // that array is destroyed below.
  std::vector<mxArray*> slots(nlhs > 0 ? nlhs : 1, nullptr);
  // A non-const copy, because mexFunction takes const mxArray** and the const vector's data()
  // cannot give one.
  std::vector<const mxArray*> args(inputs);
  call_result result;
  try {
    // The destructor clears the flag on every exit, including the throw.
    struct scope {
      scope() { inside_call = true; }
      ~scope() { inside_call = false; }
    } in_call;
    entry_(nlhs, slots.data(), static_cast<int>(args.size()), args.data());
  } catch (const plugin_error& e) {
    result.failed = true;
    result.id = e.id;
    result.message = e.message;
  }
  // Every slot is wrapped, so any array not moved into outputs is destroyed: all of them on
  // failure, and slot 0 when nlhs is 0.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    array_ptr out(slots[k]);
    if (!result.failed && static_cast<int>(k) < nlhs) result.outputs.push_back(std::move(out));
  }
  return result;
}

}  // namespace own_host

using own_host::array_type;

extern "C" {

// The plug-in's call ends here: what follows is the host's own work.
void mexErrMsgTxt(const char* message) {
  // The host's own cleanup after the error, such as destroying outputs, no longer counts as the
  // plug-in's work.
  own_host::inside_call = false;
  throw own_host::plugin_error{"", message};
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
  own_host::inside_call = false;
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a longer message to 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw own_host::plugin_error{id, text};
}

// 0 reports success to the plug-in.
int mexEvalString(const char*) { return 0; }

int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vprintf(format, args);
  va_end(args);
  return written;
}

int mxIsDouble(const mxArray* a) { return a->type == array_type::double_; }
int mxIsSingle(const mxArray* a) { return a->type == array_type::single; }
int mxIsLogical(const mxArray* a) { return a->type == array_type::logical; }
int mxIsChar(const mxArray* a) { return a->type == array_type::character; }
int mxIsCell(const mxArray* a) { return a->type == array_type::cell; }
int mxIsStruct(const mxArray* a) { return a->type == array_type::structure; }
int mxIsNumeric(const mxArray* a) { return own_host::is_numeric(a->type); }
int mxIsComplex(const mxArray* a) { return a->complex; }
int mxIsSparse(const mxArray* a) { return a->sparse; }

// The switch covers all ten types; "unknown" is only reached for a value outside the enum.
const char* mxGetClassName(const mxArray* a) {
  switch (a->type) {
    case array_type::double_:
      return "double";
    case array_type::single:
      return "single";
    case array_type::int8:
      return "int8";
    case array_type::int32:
      return "int32";
    case array_type::uint8:
      return "uint8";
    case array_type::logical:
      return "logical";
    case array_type::character:
      return "char";
    case array_type::cell:
      return "cell";
    case array_type::structure:
      return "struct";
    case array_type::function_handle:
      return "function_handle";
  }
  return "unknown";
}

size_t mxGetNumberOfDimensions(const mxArray* a) { return a->dims.size(); }
const mwSize* mxGetDimensions(const mxArray* a) { return a->dims.data(); }
size_t mxGetM(const mxArray* a) { return a->dims[0]; }

// The product of every dimension after the first, so a 2x3x4 array gives 12.
size_t mxGetN(const mxArray* a) {
  size_t n = 1;
  for (std::size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
  return n;
}

size_t mxGetNumberOfElements(const mxArray* a) { return a->values.size(); }

// A sparse array's pointer is non-null even when nothing is stored, because pack_sparse reserves;
// an empty dense array gives null.
double* mxGetPr(const mxArray* a) {
  // Like a host, hand out the data of a numeric array only.
  if (!own_host::is_numeric(a->type)) return nullptr;
  if (a->sparse) return const_cast<double*>(a->stored.data());
  return a->values.empty() ? nullptr : const_cast<double*>(a->values.data());
}

mwIndex* mxGetIr(const mxArray* a) {
  return a->sparse ? const_cast<mwIndex*>(a->row_indices.data()) : nullptr;
}

mwIndex* mxGetJc(const mxArray* a) {
  return a->sparse ? const_cast<mwIndex*>(a->column_starts.data()) : nullptr;
}

// For a sparse array this is the first non-zero in column order, so a 2x2 {0, 5, 0, 0} gives 5.
double mxGetScalar(const mxArray* a) {
  if (a->sparse) return a->stored.empty() ? 0.0 : a->stored[0];
  return a->values.empty() ? 0.0 : a->values[0];
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  // The countdown only runs while armed and stops at 0.
  if (own_host::creations_until_failure > 0 && --own_host::creations_until_failure == 0)
    return nullptr;
  return own_host::new_array(array_type::double_, {m, n}, flag == mxCOMPLEX, false);
}

// A null array is ignored and leaves live unchanged.
void mxDestroyArray(mxArray* a) {
  if (!a) return;
  --own_host::live;
  delete a;
}

}  // extern "C"
