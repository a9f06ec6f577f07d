#include "engine/stream.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace waveprob::engine {

void column_ring::place(double* values, int rows, int capacity) {
  values_ = values;
  rows_ = rows;
  capacity_ = capacity;
  holds_.assign(static_cast<std::size_t>(capacity), -1);
}

double* column_ring::claim(int c) {
  const int slot = c % capacity_;
  holds_[slot] = c;
  return values_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(rows_);
}

const double* column_ring::column(int c) const {
  const int slot = c % capacity_;
  if (holds_[slot] != c) throw std::logic_error("column ring: column no longer live");
  return values_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(rows_);
}

column_ring* stream::ring() {
  rings_.push_back(std::make_unique<column_ring>());
  return rings_.back().get();
}

stage* stream::add(std::vector<ring_read> reads, std::vector<column_ring*> writes,
                   stage::maker make) {
  stages_.push_back(std::make_unique<stage>(std::move(reads), std::move(make)));
  for (column_ring* r : writes) r->producer_ = stages_.back().get();
  return stages_.back().get();
}

namespace {

// The newest column that reading columns j + lo .. j + hi needs (lo <= 0 <= hi).
int newest_needed(const ring_read& r, int j, int n) {
  int newest = std::min(j + r.hi, n - 1);
  if (r.rule == edge::mirrored && j + r.lo < 0) newest = std::max(newest, -1 - (j + r.lo));
  return newest;
}

}  // namespace

// The oldest column that reading columns j + lo .. j + hi needs.
int stream::oldest_read(const ring_read& r, int j) const {
  int oldest = std::max(j + r.lo, 0);
  if (r.rule == edge::mirrored && j + r.hi >= columns_)
    oldest = std::min(oldest, 2 * columns_ - 1 - (j + r.hi));
  return oldest;
}

// How many columns from the next one on could be made now (at most a batch).
int stream::ready(const stage& s) const {
  int count = 0;
  for (int j = s.made_; j < columns_ && count < batch_; ++j, ++count) {
    for (const ring_read& r : s.reads_)
      if (newest_needed(r, j, columns_) >= r.ring->producer_->made_) return count;
  }
  return count;
}

// For ring k, the columns that must be live now: from the oldest that a
// stage yet to finish will read, to the newest made.
void stream::record_span(std::size_t k, const std::vector<reader>& readers,
                         std::vector<int>& spans) const {
  const int made = rings_[k]->producer_->made_;
  int oldest = made;
  for (const reader& r : readers)
    if (r.by->made_ < columns_) oldest = std::min(oldest, oldest_read(*r.read, r.by->made_));
  spans[k] = std::max(spans[k], made - oldest);
}

void stream::plan(int batch, std::vector<double>& memory) {
  batch_ = std::max(batch, 1);
  // The readers of each ring, and the rings each stage's round can change:
  // those it fills and those it reads.
  std::vector<std::vector<reader>> readers(rings_.size());
  std::vector<std::vector<std::size_t>> touched(stages_.size());
  for (std::size_t k = 0; k < rings_.size(); ++k) {
    if (!rings_[k]->producer_) throw std::logic_error("stream: a ring without a producer");
    for (std::size_t s = 0; s < stages_.size(); ++s) {
      bool touches = rings_[k]->producer_ == stages_[s].get();
      for (const ring_read& r : stages_[s]->reads_)
        if (r.ring == rings_[k].get()) {
          readers[k].push_back({stages_[s].get(), &r});
          touches = true;
        }
      if (touches) touched[s].push_back(k);
    }
  }
  // The same rounds as run(), counting columns only.
  std::vector<int> spans(rings_.size(), 1);
  bool done = false;
  while (!done) {
    done = true;
    bool progress = false;
    for (std::size_t s = 0; s < stages_.size(); ++s) {
      const int n = ready(*stages_[s]);
      stages_[s]->made_ += n;
      progress = progress || n > 0;
      if (n > 0)
        for (std::size_t k : touched[s]) record_span(k, readers[k], spans);
      done = done && stages_[s]->made_ >= columns_;
    }
    if (!done && !progress) throw std::logic_error("stream: stages wait on each other");
  }
  for (const auto& s : stages_) s->made_ = 0;
  const std::size_t rows = static_cast<std::size_t>(rows_);
  std::size_t total = 0;
  for (std::size_t k = 0; k < rings_.size(); ++k)
    total += rows * static_cast<std::size_t>(std::min(spans[k], columns_));
  if (memory.size() < total) memory.resize(total);
  double* next = memory.data();
  for (std::size_t k = 0; k < rings_.size(); ++k) {
    const int capacity = std::min(spans[k], columns_);
    rings_[k]->place(next, rows_, capacity);
    next += rows * static_cast<std::size_t>(capacity);
  }
}

void stream::run(const std::function<void()>& between) {
  bool done = false;
  while (!done) {
    done = true;
    for (const auto& s : stages_) {
      const int n = ready(*s);
      for (int k = 0; k < n; ++k) s->make_(s->made_ + k);
      s->made_ += n;
      done = done && s->made_ >= columns_;
    }
    between();
  }
}

}  // namespace waveprob::engine
