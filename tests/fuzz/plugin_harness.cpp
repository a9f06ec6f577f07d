/*
 * Decodes a fuzzer's byte string into one call of a plug-in and aborts on the first broken rule.
 * run_one looks the name up in the plug-in table, then reads through one byte_reader, in order:
 * the output count, the input count, M, N, and each argument (class byte, then read_dims, then
 * read_values). It keeps a copy of every input's values and calls the plug-in, then judges the
 * result with check_result and compares the inputs again. It then calls a second time and requires
 * bit-identical results through same_result, and finally compares the host's live-array count with
 * the count taken before any argument was built. Every failed check goes through broken, which
 * prints and aborts.
 */
#include "plugin_harness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace plugin_harness {
namespace {

using own_host::array_ptr;
using own_host::array_type;

// What the harness knows of each plug-in: counts, the argument that gives
// M and N (dimensions_from), the class map that sizes the list outputs,
// and one letter per argument: I image, T table, L level, H half size,
// R real scalar.
struct plugin_info {
  // Matched against the name given to run_one by find.
  const char* name;
  // The counts read_count returns most of the time, and the counts check_result compares nlhs and
  // nrhs against.
  int outputs;
  int inputs;
  // Index of the argument whose mxGetM and mxGetN give the expected output shape.
  int dimensions_from;
  int class_map;  // -1: the outputs are M x N
  // One letter per expected argument, indexed by argument position; arguments past inputs are read
  // as 'R'.
  const char* kinds;
};

// For pundrel, dimensions_from 1 and class_map 0 mean the output has as many rows as argument 0
// has entries equal to 1.0 among the first M x N, where M x N is the size of argument 1.
const plugin_info plugins[] = {
    {"kelvadra", 4, 2, 0, -1, "IL"},  {"ardavlek", 1, 5, 0, -1, "IIIIL"},
    {"tormissa", 1, 2, 0, -1, "IR"},  {"pundrel", 1, 2, 1, 0, "II"},
    {"vostrane", 1, 4, 1, 0, "IIIH"}, {"jebbinor", 1, 6, 0, -1, "IITTHR"},
};

// Linear search of the six entries; an unknown name gives nullptr, which run_one treats as broken
// and known_plugin reports as false.
const plugin_info* find(const std::string& name) {
  for (const plugin_info& p : plugins)
    if (name == p.name) return &p;
  return nullptr;
}

// The flush puts the rule on stderr before abort ends the process, so the crash report carries the
// rule that was broken.
[[noreturn]] void broken(const std::string& plugin, const std::string& rule) {
  std::fprintf(stderr, "%s: %s\n", plugin.c_str(), rule.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reads the input bytes in order; past the end every byte is 0.
class byte_reader {
 public:
  // Keeps the pointer and does not copy the bytes, so data must outlive the reader.
  byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Once pos_ reaches size_ it stops advancing, so a truncated input still decodes into a complete
  // call.
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // n must not be zero; the result is in [0, n), e.g. byte 200 with n = 16 gives 8.
  std::size_t below(std::size_t n) { return byte() % n; }
  // Joins eight bytes big-endian and copies the bits into a double, so every bit pattern is
  // reachable, including NaN payloads, subnormals and infinities.
  double raw_double() {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = bits << 8 | byte();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Values that sit on a boundary of some rule: signed zeros, the int range,
// overflow of a square, subnormals, non-finite values, typical levels.
const double special_values[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 0.5,
                                 -0.5,
                                 1.9,
                                 -1.9,
                                 2.0,
                                 3.0,
                                 7.6,
                                 -7.6,
                                 30.0,
                                 31.0,
                                 40.0,
                                 255.0,
                                 2147483647.0,
                                 2147483648.0,
                                 -2147483648.0,
                                 -2147483649.0,
                                 1e154,
                                 1e300,
                                 -1e300,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::epsilon(),
                                 1.0 + std::numeric_limits<double>::epsilon(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
// Derived from the array itself, so adding a value keeps below(special_count) in range.
constexpr std::size_t special_count = sizeof special_values / sizeof special_values[0];

// No dimensions give 1 and any zero dimension gives 0; the largest shape read_dims makes is 24 x
// 24 x 2.
std::size_t product(const std::vector<std::size_t>& dims) {
  std::size_t n = 1;
  for (std::size_t d : dims) n *= d;
  return n;
}

// Half the shape bytes (0 to 7) give the shape the argument's kind expects: M x N for an image, a
// small 1-3 x 1-12 table, 1 x 1 otherwise. The other half give edge shapes: empty, no rows or no
// columns, a third dimension, one row or column short, a row with the same element count, or
// random N-D.
std::vector<std::size_t> read_dims(byte_reader& in, char kind, std::size_t M, std::size_t N) {
  const std::size_t shape = in.below(16);
  if (shape < 8) {
    if (kind == 'I') return {M, N};
    if (kind == 'T') return {1 + in.below(3), 1 + in.below(12)};
    return {1, 1};
  }
  switch (shape) {
    case 8:
      return {0, 0};
    case 9:
      return {0, N};
    case 10:
      return {M, 0};
    case 11:
      return {M, N, 2};
    case 12:
      // The guard keeps 0 - 1 from wrapping round to the largest size_t.
      return {M > 0 ? M - 1 : 0, N};
    case 13:
      return {M, N > 0 ? N - 1 : 0};
    case 14:
      // Same number of elements as M x N, laid out as a single row.
      return {1, M * N};
    default: {
      // One to four dimensions, each from 0 to 8, so zeros and N-D arrays appear often.
      std::vector<std::size_t> dims(1 + in.below(4));
      for (std::size_t& d : dims) d = in.below(9);
      return dims;
    }
  }
}

// The vector always holds count values, which read_argument passes on as the array's elements; one
// byte chooses how they are filled.
std::vector<double> read_values(byte_reader& in, std::size_t count) {
  std::vector<double> v(count, 0.0);
  switch (in.below(8)) {
    case 0:
      break;
    case 1:
      for (double& x : v) x = 1.0;
      break;
    case 2:  // a class map
      for (double& x : v) x = in.byte() & 1;
      break;
    case 3:
    case 4:
      // Two of the eight choices land here, so special values are drawn twice as often as any
      // other pattern.
      for (double& x : v) x = special_values[in.below(special_count)];
      break;
    case 5:
      for (double& x : v) x = in.raw_double();
      break;
    case 6:
      // The signed byte gives -128 to 127, so values run from -32 to 31.75 in quarter steps, e.g.
      // byte 0xFE is -2 and gives -0.5.
      for (double& x : v) x = static_cast<std::int8_t>(in.byte()) / 4.0;
      break;
    default:  // mostly ordinary values with a few special ones
      for (double& x : v) {
        const std::uint8_t b = in.byte();
        // Bytes below 224 give (b - 112) / 8, from -14 to 13.875 in eighths, e.g. 120 gives 1.0;
        // the other 32 bytes use one more byte to pick a special value.
        x = b < 224 ? (b - 112) / 8.0 : special_values[in.below(special_count)];
      }
      break;
  }
  return v;
}

// Class bytes below 160 keep a real, full double; bytes 160 to 255 (eight per choice) give one of
// nine other classes, complex, sparse, or both. For example, 169 gives (169 - 160) % 12 = 9, a
// complex double.
array_ptr read_argument(byte_reader& in, char kind, std::size_t M, std::size_t N) {
  array_type type = array_type::double_;
  bool complex = false, sparse = false;
  const std::uint8_t c = in.byte();
  if (c >= 160) {
    switch ((c - 160) % 12) {
      case 0:
        type = array_type::single;
        break;
      case 1:
        type = array_type::int8;
        break;
      case 2:
        type = array_type::int32;
        break;
      case 3:
        type = array_type::uint8;
        break;
      case 4:
        type = array_type::logical;
        break;
      case 5:
        type = array_type::character;
        break;
      case 6:
        type = array_type::cell;
        break;
      case 7:
        type = array_type::structure;
        break;
      case 8:
        type = array_type::function_handle;
        break;
      case 9:
        complex = true;
        break;
      case 10:
        sparse = true;
        break;
      default:
        complex = sparse = true;
        break;
    }
  }
  const std::vector<std::size_t> dims = read_dims(in, kind, M, N);
  // The element count handed over always equals the product of the dimensions just read.
  return own_host::make_array(type, dims, read_values(in, product(dims)), complex, sparse);
}

// Counts outside the plug-in's own most of the time, so that most calls
// reach the argument checks.
int read_count(byte_reader& in, int expected) {
  const std::uint8_t b = in.byte();
  // Bytes of 224 and above give 0 to 6, which can still equal the expected count, e.g. 230 gives
  // 6, jebbinor's input count.
  return b < 224 ? expected : b % 7;
}

// Compares bytes, so NaN matches an identical NaN and -0.0 differs from 0.0, unlike ==; the empty
// case skips memcmp on vectors with no storage.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The only suffixes accepted after "name:" in an error identifier; any other suffix aborts.
const char* const known_reasons[] = {"badClass", "badScalar",  "tooSmall",
                                     "tooLarge", "emptyTable", "tooFewElements"};

// Three cases in order: wrong counts need the usage message, a failed call with the right counts
// needs a known identifier, and a success needs nlhs real double outputs of the expected shape.
void check_result(const plugin_info& p, int nlhs, int nrhs, const std::vector<array_ptr>& args,
                  const own_host::call_result& r) {
  const std::string name = p.name;
  if (nlhs != p.outputs || nrhs != p.inputs) {
    // The usage messages: the output count is tested first, and only the
    // output-count messages end with a full stop.
    if (!r.failed || !r.id.empty() || r.message.empty())
      broken(name, "a wrong argument count must end with the usage message");
    // message.back() is reached only with a non-empty message, because broken never returns. With
    // the right nlhs and a wrong nrhs, the message must not end in '.'.
    if ((r.message.back() == '.') != (nlhs != p.outputs))
      broken(name, "wrong usage message: " + r.message);
    return;
  }
  if (r.failed) {
    const std::string prefix = name + ":";
    // Non-zero unless the identifier starts with "name:", including when it is shorter than the
    // prefix.
    if (r.id.compare(0, prefix.size(), prefix) != 0)
      broken(name, "error without the plug-in's identifier: " + r.id);
    // Safe because the prefix check above passed.
    const std::string reason = r.id.substr(prefix.size());
    bool known = false;
    for (const char* k : known_reasons) known = known || reason == k;
    if (!known) broken(name, "unexpected error " + r.id + ": " + r.message);
    if (r.message.empty()) broken(name, "error without a message");
    return;
  }
  if (static_cast<int>(r.outputs.size()) != nlhs) broken(name, "missing outputs");
  // Indexing is in range here because nrhs equals p.inputs at this point.
  const mxArray* d = args[p.dimensions_from].get();
  const std::size_t M = mxGetM(d), N = mxGetN(d);
  std::vector<std::size_t> expected{M, N};
  // Only entries exactly equal to 1.0 count, e.g. a 6 x 7 map of all ones expects a 42 x 1 output,
  // and a map with none expects 0 x 1.
  if (p.class_map >= 0) {
    const std::vector<double> map = own_host::values(args[p.class_map].get());
    std::size_t selected = 0;
    for (std::size_t k = 0; k < M * N; ++k) selected += map[k] == 1.0;
    expected = {selected, 1};
  }
  for (const array_ptr& out : r.outputs) {
    if (!out || !mxIsDouble(out.get()) || mxIsComplex(out.get()) || mxIsSparse(out.get()))
      broken(name, "an output is not a real double array");
    if (own_host::dims(out.get()) != expected) broken(name, "an output has the wrong shape");
  }
  // A NaN fails both comparisons, so a NaN in the mask aborts too.
  if (name == "tormissa")
    for (double x : own_host::values(r.outputs[0].get()))
      if (x != 0.0 && x != 1.0) broken(name, "a mask value other than 0 and 1");
  // Magnitudes and root-mean-square energies are never below zero.
  if (name == "pundrel" || name == "vostrane")
    for (double x : own_host::values(r.outputs[0].get()))
      if (x < 0.0) broken(name, "a negative value in the list");
}

// Shapes and bits are compared output by output, so repeated NaNs must carry the same payload to
// count as equal.
bool same_result(const own_host::call_result& a, const own_host::call_result& b) {
  if (a.failed != b.failed || a.id != b.id || a.message != b.message ||
      a.outputs.size() != b.outputs.size())
    return false;
  for (std::size_t k = 0; k < a.outputs.size(); ++k)
    if (own_host::dims(a.outputs[k].get()) != own_host::dims(b.outputs[k].get()) ||
        !same_bits(own_host::values(a.outputs[k].get()), own_host::values(b.outputs[k].get())))
      return false;
  return true;
}

}  // namespace

bool known_plugin(const std::string& name) { return find(name) != nullptr; }

// The path joins the build-configured directory, the name and the platform suffix.
const own_host::plugin_library& open_plugin(const std::string& name) {
  return own_host::opened_plugin(std::string(WAVEPROB_OWN_HOST_DIR) + "/" + name +
                                 WAVEPROB_OWN_HOST_SUFFIX);
}

outcome run_one(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const plugin_info* p = find(name);
  // Unknown names abort before any library is loaded.
  if (!p) broken(name, "not a plug-in");
  const own_host::plugin_library& plugin = open_plugin(name);
  // Taken before any argument is made, so the arguments built below must also be gone by the final
  // comparison.
  const long live_before = own_host::live_arrays();
  outcome result;
  {
    // The block scope destroys the arguments and both results before the live-array count is
    // compared after it.
    byte_reader in(data, size);
    // The read order is fixed (output count, input count, M, N, then arguments), and every stored
    // corpus input depends on it.
    const int nlhs = read_count(in, p->outputs);
    const int nrhs = read_count(in, p->inputs);
    // M and N each run from 0 to 24, so empty images are frequent.
    const std::size_t M = in.below(25), N = in.below(25);
    std::vector<array_ptr> args;
    std::vector<const mxArray*> raw;
    std::vector<std::vector<double>> before;
    for (int k = 0; k < nrhs; ++k) {
      // Surplus arguments are read as 'R', which gives 1 x 1 in the common shape case.
      const char kind = k < p->inputs ? p->kinds[k] : 'R';
      args.push_back(read_argument(in, kind, M, N));
      raw.push_back(args.back().get());
      // The copy is taken before the call, so a plug-in that writes into an input is caught below.
      before.push_back(own_host::values(raw.back()));
    }
    const own_host::call_result first = plugin.call(nlhs, raw);
    check_result(*p, nlhs, nrhs, args, first);
    // Run after check_result, so a call that also broke a result rule reports that rule first.
    for (int k = 0; k < nrhs; ++k)
      if (!same_bits(before[k], own_host::values(raw[k])))
        broken(name, "input " + std::to_string(k + 1) + " changed");
    // Same raw inputs as the first call, so any difference comes from the plug-in itself.
    const own_host::call_result second = plugin.call(nlhs, raw);
    if (!same_result(first, second)) broken(name, "a repeated call gave a different result");
    // An empty identifier on a failure marks the usage message, matching check_result's first
    // case.
    result = !first.failed      ? outcome::success
             : first.id.empty() ? outcome::usage_message
                                : outcome::error;
  }
  if (own_host::live_arrays() != live_before) broken(name, "arrays left behind");
  return result;
}

}  // namespace plugin_harness
