// The host contract shared by every plug-in, independent of any host.
//
// Each plug-in is described once by a `plugin` value: its argument counts
// and their messages, its arguments and how each is read, the argument that
// gives M and N, its size limit, the shape of its outputs and its kernel.  A host binding
// (the MEX entry, our own test host, ...) turns the host's arguments into
// `input_array` descriptions and asks `run` to validate them, create the
// outputs and run the kernel.  `run` owns no memory when it returns, so the
// binding may report a failure through a host call that does not return.
#pragma once

#include <cstddef>
#include <vector>

#include "core/interrupt.h"

namespace waveprob::gateway {

constexpr int max_inputs = 11;  // the most that any entry takes: the private engine's
constexpr int max_outputs = 4;

// How one host argument is read.
enum class argument_kind {
  image,        // real full double array, read as M x N
  table,        // real full double array; its length is its column count
  level,        // integer scalar, any int (negative levels allowed)
  half_size,    // integer scalar, 0 or more
  real_scalar,  // numeric scalar, used unchanged
};

// One argument of a plug-in: its position in the call, its name in the
// messages, and by its type how it is read.  A kernel reads it through the
// call_data accessor of its kind, so an argument read as another kind does
// not compile, and the names show which argument goes where.
template <argument_kind Kind>
struct argument_slot {
  int position;
  const char* name;
};
using image_argument = argument_slot<argument_kind::image>;
using table_argument = argument_slot<argument_kind::table>;
using level_argument = argument_slot<argument_kind::level>;
using half_size_argument = argument_slot<argument_kind::half_size>;
using real_argument = argument_slot<argument_kind::real_scalar>;

struct argument {
  const char* name = nullptr;
  argument_kind kind = argument_kind::image;
};

// A plug-in's arguments, each at its position.
struct argument_list {
  int count = 0;
  argument at[max_inputs] = {};
};

template <argument_kind Kind>
constexpr void place_argument(argument_list& list, const argument_slot<Kind>& slot) {
  if (slot.position < 0 || slot.position >= list.count || list.at[slot.position].name)
    throw "each argument needs a position of its own, from 0 to the argument count - 1";
  list.at[slot.position] = {slot.name, Kind};
}

// The list of the given arguments, each at its own position.  Made in a
// constant expression (constexpr argument_list x = list_arguments(...)), a
// position given twice or left without an argument does not compile.
template <typename... Slots>
constexpr argument_list list_arguments(const Slots&... slots) {
  static_assert(sizeof...(Slots) <= max_inputs, "too many arguments");
  argument_list list;
  list.count = static_cast<int>(sizeof...(Slots));
  (place_argument(list, slots), ...);
  return list;
}

// A table argument's values and its length.
struct table_values {
  const double* values;
  std::size_t length;
};

// A validated call: dimensions, and each argument read through the accessor
// of its kind.
struct call_data {
  int rows = 0;  // M
  int cols = 0;  // N
  // The rows of a list output, as the plug-in's list_length gave them.
  std::size_t list_length = 0;
  // What list_length noted for the kernel beside the length (pundrel: the
  // selected entries of each row, so that its kernel places the rows
  // without counting the map again).
  std::vector<std::size_t> list_layout;
  interrupt_poll interrupt;                   // the host's: a long kernel polls it
  void (*print)(const char* text) = nullptr;  // the host's console, for progress

  const double* image(image_argument a) const { return by_position.arrays[a.position]; }
  table_values table(table_argument a) const {
    return {by_position.arrays[a.position], by_position.table_lengths[a.position]};
  }
  int level(level_argument a) const { return by_position.integers[a.position]; }
  int half_size(half_size_argument a) const { return by_position.integers[a.position]; }
  double real(real_argument a) const { return by_position.reals[a.position]; }

  // The values as the gateway stores them; kernels use the accessors.
  struct stored_arguments {
    const double* arrays[max_inputs] = {};       // images and tables
    std::size_t table_lengths[max_inputs] = {};  // tables
    int integers[max_inputs] = {};               // levels and half sizes
    double reals[max_inputs] = {};               // real scalars
  } by_position;
};

enum class output_shape {
  image,  // every output is M x N
  list,   // one output, a column of list_length(call) entries
  custom  // sized by the plug-in's output_sizes
};

// What differs between plug-ins.  Each plug-in fills one, member by member.
struct plugin {
  const char* name = "";
  int output_count = 0;
  // The messages for a wrong number of outputs and of inputs.
  const char* output_count_message = "";
  const char* input_count_message = "";
  argument_list arguments;
  // The image argument that gives M and N.
  image_argument dimensions_from{0, ""};
  // For a plug-in with a level argument: the smallest number of rows and of
  // columns that a non-empty image needs at a level, -1 where that exceeds
  // the int range; the message then shows it as min_size_factor x 2^level.
  long long (*min_size)(int level) = nullptr;
  int min_size_factor = 0;
  output_shape outputs = output_shape::image;
  // For list outputs: the number of entries, from the validated call.
  std::size_t (*list_length)(call_data& call) = nullptr;
  // For custom outputs: the rows and columns of each, from the validated call.
  void (*output_sizes)(const call_data& call, std::size_t rows[], std::size_t cols[]) = nullptr;
  void (*kernel)(const call_data& call, double* const outputs[]) = nullptr;
};

// What a host binding tells about one argument.
enum class array_class { double_, single, integer, logical, character, cell, structure, other };

struct input_array {
  array_class type = array_class::other;
  const char* class_name = "";  // the host's name of the class, for messages
  bool is_complex = false;
  bool is_sparse = false;
  std::size_t rows = 0;           // first dimension
  std::size_t cols = 0;           // product of the other dimensions
  std::vector<std::size_t> dims;  // every dimension, for messages
  std::size_t elements = 0;
  const double* data = nullptr;  // with values asked for: those of a real full double array
  bool has_scalar = false;       // numeric, real and not empty
  double scalar = 0.0;           // its first element (of a sparse array too)
};

// The host side of one call.
class host_call {
 public:
  // Argument k; its values are looked up only when `values` is true (an
  // image or a table), so that a scalar given as a lazy host value (a range,
  // say) is never expanded.
  virtual input_array input(int k, bool values) const = 0;
  // Creates output `slot` (rows x cols, real), stores it in the host's
  // output slot and sets *data to its values (nullptr when empty).  The
  // values need not be initialised: every kernel writes all of them.
  // False if the host cannot create it.
  virtual bool create_output(int slot, std::size_t rows, std::size_t cols, double** data) = 0;

 protected:
  ~host_call() = default;
};

// A failed call: the message to report and its identifier, "plugin:reason"
// (empty for the fixed argument-count messages, reported without one).  An
// interrupted call is reported as the host reports its own interrupts.
struct failure {
  bool failed = false;
  bool interrupted = false;
  char id[64] = {};
  char message[400] = {};
};

// Validates the call, creates the outputs and runs the kernel, which polls
// `interrupt` in its long loops and may report progress through `print`
// (from the calling thread).
failure run(const plugin& p, int nlhs, int nrhs, host_call& host,
            const interrupt_poll& interrupt = {}, void (*print)(const char* text) = nullptr);

}  // namespace waveprob::gateway

// Each plug-in source defines its description, member by member.
waveprob::gateway::plugin waveprob_describe_plugin();

namespace waveprob::gateway {

// The plug-in's description, made at its first call.
inline const plugin& this_plugin() {
  static const plugin p = waveprob_describe_plugin();
  return p;
}

}  // namespace waveprob::gateway
