// The statistical model of a detail band and the two tables that turn a
// coefficient and its neighbourhood into the probability that it carries
// signal.  Units: each band is measured in steps of `table_step` of its own
// noise deviation, so that integer magnitudes and energies index the tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace waveprob::engine {

// One integer step of the tables, in band noise deviations.
constexpr double table_step = 0.1;
// Table length: magnitudes and energies up to 20 noise deviations.
constexpr int table_length = 200;
// Noise-free values above this many noise deviations count as signal.
constexpr double model_threshold = 1.1;
// Width of the Gaussian that smooths the energy histograms, in noise deviations.
constexpr double histogram_smoothing = 0.15;

// Noise gains of the detail bands: gains[s][b] is the variance of band b
// (0 horizontal, 1 vertical, 2 diagonal) at level s for white noise of
// unit variance, for levels 0 .. levels-1.
std::vector<std::array<double, 3>> band_noise_gains(int levels);

// What the first sweep gathers of one band, in table units.
struct band_statistics {
  double sum_squares = 0.0;  // of every coefficient
  double sum_fourth = 0.0;
  double count = 0.0;
  // Histograms of the neighbourhood energies (integer part, the last bin
  // taking everything beyond) of the masked interior positions and of the
  // sampled unmasked ones.
  std::vector<std::uint64_t> masked = std::vector<std::uint64_t>(table_length, 0);
  std::vector<std::uint64_t> unmasked = std::vector<std::uint64_t>(table_length, 0);
};

struct band_tables {
  std::vector<double> likelihood;  // by integer magnitude
  std::vector<double> prior;       // by integer energy
  double prior_factor = 1.0;
};

// The tables of one band: the likelihood ratio from a generalised Gaussian
// model of the noise-free band fitted to its second and fourth moments, the
// prior ratio from the two energy histograms.
band_tables make_tables(const band_statistics& stats);

}  // namespace waveprob::engine
