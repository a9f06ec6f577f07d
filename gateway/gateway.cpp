/*
 * Checks one plug-in call against its description and turns each problem into a failure with a
 * "plugin:reason" identifier and a message. run checks the argument counts. read_arguments takes M
 * and N from the sizing image and stores every argument by position. check_level tests M and N
 * against the level's minimum, and create_outputs sizes and creates the outputs. The kernel runs
 * last, and exceptions from any step become failures.
 */
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/compiler.h"
#include "gateway/plugin.h"

namespace waveprob::gateway {
namespace {

constexpr std::size_t int_max = 2147483647;

failure count_failure(const char* message) {
  failure f;
  f.failed = true;
  // Formatting through "%s" keeps a percent sign in the fixed message from being read as a
  // conversion; snprintf truncates to the buffer.
  std::snprintf(f.message, sizeof f.message, "%s", message);
  return f;
}

WAVEPROB_PRINTF(3, 4)
failure fail(const plugin& p, const char* reason, const char* format, ...) {
  failure f;
  f.failed = true;
  std::snprintf(f.id, sizeof f.id, "%s:%s", p.name, reason);
  va_list args;
  va_start(args, format);
  std::vsnprintf(f.message, sizeof f.message, format, args);
  va_end(args);
  return f;
}

// The class of an argument as a user would name it.
void describe_class(const input_array& a, char* text, std::size_t size) {
  std::snprintf(text, size, "%s%s%s", a.is_sparse ? "sparse " : "", a.is_complex ? "complex " : "",
                a.class_name);
}

bool is_real_full_double(const input_array& a) {
  // An empty array may have no data pointer and still passes; a non-empty one without its values
  // is refused.
  return a.type == array_class::double_ && !a.is_complex && !a.is_sparse &&
         (a.data || a.elements == 0);
}

failure check_double_array(const plugin& p, const argument& arg, const input_array& a) {
  if (is_real_full_double(a)) return {};
  char type[96];
  describe_class(a, type, sizeof type);
  return fail(p, "badClass", "%s must be a real, full double array (got %s)", arg.name, type);
}

// A value as the host displays it: NaN, Inf, -Inf, or the shortest decimal
// that reads back as the same double (2147483648, 1e+300, -0.5), so that a
// refused value is never shown rounded to one that would be accepted.
struct shown {
  char text[32];
  explicit shown(double v) {
    if (std::isnan(v)) {
      std::snprintf(text, sizeof text, "NaN");
    } else if (std::isinf(v)) {
      std::snprintf(text, sizeof text, "%sInf", v < 0 ? "-" : "");
    } else {
      const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v);
      *r.ptr = '\0';
    }
  }
};

// The dimensions of an argument as a user wrote them: "64 x 64 x 2".
struct shape {
  char text[128];
  explicit shape(const input_array& a) {
    text[0] = '\0';
    std::size_t used = 0;
    // snprintf returns the length it would have written, so after truncation used passes sizeof
    // text and the condition ends the loop.
    for (std::size_t k = 0; k < a.dims.size() && used < sizeof text; ++k) {
      const int n =
          std::snprintf(text + used, sizeof text - used, "%s%zu", k ? " x " : "", a.dims[k]);
      if (n < 0) break;
      used += static_cast<std::size_t>(n);
    }
  }
};

// Truncates a scalar toward zero to an int, if it is finite and fits.
bool truncate_to_int(double value, int* result) {
  // The bounds are the values just outside the int range, so 2147483647.9 truncates to 2147483647
  // and -2147483648.9 to -2147483648; NaN fails both comparisons.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return false;  // NaN, infinite, out of range
  *result = static_cast<int>(value);
  return true;
}

failure read_scalar(const plugin& p, const argument& arg, const input_array& a, int k,
                    call_data::stored_arguments& stored) {
  if (!a.has_scalar)
    return fail(p, "badScalar", "%s must be a non-empty, real numeric value", arg.name);
  if (arg.kind == argument_kind::real_scalar) {
    stored.reals[k] = a.scalar;
    return {};
  }
  if (!truncate_to_int(a.scalar, &stored.integers[k]))
    return fail(p, "badScalar",
                "%s must be finite, with an integer part that fits a 32-bit int (got %s)", arg.name,
                shown(a.scalar).text);
  // A level may be negative; only a half size must be 0 or more, and -0.5 truncates to 0 and
  // passes.
  if (arg.kind == argument_kind::half_size && stored.integers[k] < 0)
    return fail(p, "badScalar", "%s must not be negative (got %s)", arg.name, shown(a.scalar).text);
  return {};
}

bool wants_values(argument_kind kind) {
  return kind == argument_kind::image || kind == argument_kind::table;
}

// Reads and checks every argument; `size_image` receives the image that
// gives M and N, for the messages of later checks.
failure read_arguments(const plugin& p, host_call& host, call_data& call, input_array& size_image) {
  const argument& size_argument = p.arguments.at[p.dimensions_from.position];
  // M and N come from this image: it is checked first.
  size_image = host.input(p.dimensions_from.position, true);
  if (failure f = check_double_array(p, size_argument, size_image); f.failed) return f;
  // M and N are stored as int, so a larger count is refused before the narrowing casts below.
  if (size_image.rows > int_max || size_image.cols > int_max)
    return fail(p, "tooLarge", "%s has more than %zu rows or columns", size_argument.name, int_max);
  call.rows = static_cast<int>(size_image.rows);
  call.cols = static_cast<int>(size_image.cols);
  // Each image must hold at least this many values; a 3 x 4 size image makes it 12.
  const std::size_t pixels = size_image.rows * size_image.cols;

  call_data::stored_arguments& stored = call.by_position;
  for (int k = 0; k < p.arguments.count; ++k) {
    const argument& arg = p.arguments.at[k];
    // The sizing image is reused rather than read again; other arguments have their values looked
    // up only when they are images or tables.
    const input_array a =
        k == p.dimensions_from.position ? size_image : host.input(k, wants_values(arg.kind));
    switch (arg.kind) {
      case argument_kind::image:
        if (failure f = check_double_array(p, arg, a); f.failed) return f;
        // Only the element count is compared, not the shape: a 2 x 3 image passes against a 3 x 2
        // size image, and so does a longer one.
        if (a.elements < pixels)
          return fail(p, "tooFewElements", "%s has %zu elements, fewer than the %zu of the %s %s",
                      arg.name, a.elements, pixels, shape(size_image).text, size_argument.name);
        stored.arrays[k] = a.data;
        break;
      case argument_kind::table:
        if (failure f = check_double_array(p, arg, a); f.failed) return f;
        // Its length is its column count, but a 0 x n table has no entries
        // to read.
        if (a.elements == 0 && pixels > 0)
          return fail(p, "emptyTable", "%s is empty: the table needs at least one %s", arg.name,
                      a.cols == 0 ? "column" : "row");
        stored.arrays[k] = a.data;
        // The length is the column count, so a 3 x 5 table has length 5 whatever its rows.
        stored.table_lengths[k] = a.cols;
        break;
      case argument_kind::level:
      case argument_kind::half_size:
      case argument_kind::real_scalar:
        if (failure f = read_scalar(p, arg, a, k, stored); f.failed) return f;
        break;
    }
  }
  return {};
}

void format_minimum(long long minimum, int level, int factor, char* text, std::size_t size) {
  // A positive minimum is printed as is; zero or -1, the mark of a minimum beyond int, is printed
  // as factor x 2^level, such as 8 x 2^30.
  if (minimum > 0)
    std::snprintf(text, size, "%lld", minimum);
  else
    std::snprintf(text, size, "%d x 2^%d", factor, level);
}

failure check_level(const plugin& p, const call_data& call, const input_array& size_image) {
  if (!p.min_size || call.rows == 0 || call.cols == 0) return {};
  for (int k = 0; k < p.arguments.count; ++k) {
    if (p.arguments.at[k].kind != argument_kind::level) continue;
    const int level = call.by_position.integers[k];
    const long long minimum = p.min_size(level);
    // The first level argument decides: the loop returns on it, pass or fail, so later level
    // arguments are not checked.
    if (minimum > 0 && call.rows >= minimum && call.cols >= minimum) return {};
    char text[48];
    format_minimum(minimum, level, p.min_size_factor, text, sizeof text);
    return fail(
        p, "tooSmall", "%s is %s, too small for level %d: both dimensions must be at least %s",
        p.arguments.at[p.dimensions_from.position].name, shape(size_image).text, level, text);
  }
  return {};
}

failure create_outputs(const plugin& p, call_data& call, host_call& host, double* outputs[]) {
  std::size_t rows_of[max_outputs] = {}, cols_of[max_outputs] = {};
  switch (p.outputs) {
    case output_shape::image:
      for (int slot = 0; slot < p.output_count; ++slot) {
        rows_of[slot] = static_cast<std::size_t>(call.rows);
        cols_of[slot] = static_cast<std::size_t>(call.cols);
      }
      break;
    case output_shape::list:
      // list_length may also fill call.list_layout for the kernel, which is why call is passed
      // non-const.
      call.list_length = p.list_length(call);
      rows_of[0] = call.list_length;
      cols_of[0] = 1;
      break;
    case output_shape::custom:
      p.output_sizes(call, rows_of, cols_of);
      break;
  }
  // Every output exists before the kernel runs; the first one the host cannot create ends the call
  // with an out-of-memory failure.
  for (int slot = 0; slot < p.output_count; ++slot)
    if (!host.create_output(slot, rows_of[slot], cols_of[slot], &outputs[slot]))
      return fail(p, "outOfMemory", "out of memory");
  return {};
}

}  // namespace

failure run(const plugin& p, int nlhs, int nrhs, host_call& host, const interrupt_poll& interrupt,
            void (*print)(const char* text)) {
  if (nlhs != p.output_count) return count_failure(p.output_count_message);
  if (nrhs != p.arguments.count) return count_failure(p.input_count_message);
  try {
    call_data call;
    call.interrupt = interrupt;
    call.print = print;
    input_array size_image;
    if (failure f = read_arguments(p, host, call, size_image); f.failed) return f;
    if (failure f = check_level(p, call, size_image); f.failed) return f;
    double* outputs[max_outputs] = {};
    if (failure f = create_outputs(p, call, host, outputs); f.failed) return f;
    p.kernel(call, outputs);
    return {};
  } catch (const std::bad_alloc&) {
    return fail(p, "outOfMemory", "out of memory");
  } catch (const interrupted&) {
    failure f = fail(p, "interrupted", "interrupted");
    // The flag lets the host binding raise the interrupt its own way, not as an error with this
    // message.
    f.interrupted = true;
    return f;
  } catch (const std::invalid_argument& e) {
    // What only the kernel can check (the engine's settings, finite values).
    return fail(p, "badArgument", "%s", e.what());
  } catch (const std::exception& e) {
    // Any other standard exception is reported with its text; the catch order matters, since
    // bad_alloc and invalid_argument also derive from std::exception.
    return fail(p, "internal", "internal error: %s", e.what());
  }
}

}  // namespace waveprob::gateway
