// The entry check of the core's public functions on images: M x N with
// M, N >= 0, and M * N elements that a size_t can count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace waveprob {

// The number of elements of an M x N image; throws std::invalid_argument,
// "FUNCTION: negative dimension" or "FUNCTION: image too large", before a
// function reads or writes anything.
inline std::size_t checked_element_count(const char* function, int M, int N) {
  if (M < 0 || N < 0) throw std::invalid_argument(std::string(function) + ": negative dimension");
  const std::size_t rows = static_cast<std::size_t>(M), cols = static_cast<std::size_t>(N);
  if (cols != 0 && rows > SIZE_MAX / cols)
    throw std::invalid_argument(std::string(function) + ": image too large");
  return rows * cols;
}

}  // namespace waveprob
