// Streaming a padded image through a chain of column stages.
//
// Every band of every level is a sequence of columns of the padded image's
// height.  A stage makes column j of its outputs from a few columns of its
// inputs around j: the transforms' filters along the rows reach a few steps
// to either side, the neighbourhood windows h columns.  The stream runs the
// stages in rounds, each making up to `batch` new columns as soon as the
// columns it reads exist, so only a window of each band's columns is alive
// at a time.  Each band keeps its live columns in a ring whose size a dry
// run of the same rounds works out beforehand.
//
// Columns beyond the image are read in one of two ways, fixed per input:
// mirrored about the half-sample points outside the first and last columns
// (as the transforms extend an image), or clipped (as the windows are).
//
// A stage makes its columns in order, so it may carry a running sum from
// one column to the next.  No column's value depends on the round that made
// it, so the results are the same for any batch size.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace waveprob::engine {

class stage;

// The live columns of one band: column c lives in slot c mod capacity.
class column_ring {
 public:
  // Places the ring's `capacity` columns of `rows` values at `values`.
  void place(double* values, int rows, int capacity);
  // The slot for column c, claimed for it.
  double* claim(int c);
  // Column c, which must still be live (checked: a planning fault would
  // otherwise read another column silently).
  const double* column(int c) const;

 private:
  friend class stream;
  const stage* producer_ = nullptr;
  int rows_ = 0;
  int capacity_ = 0;
  double* values_ = nullptr;
  std::vector<int> holds_;  // the column each slot holds, -1 for none
};

enum class edge { mirrored, clipped };

// What a stage reads of one ring to make its column j: columns j + lo to
// j + hi, extended past the image's first and last columns as `rule` says.
struct ring_read {
  const column_ring* ring;
  int lo;
  int hi;
  edge rule;
};

class stage {
 public:
  // make(j) makes column j; columns come in order.
  using maker = std::function<void(int j)>;

  stage(std::vector<ring_read> reads, maker make)
      : reads_(std::move(reads)), make_(std::move(make)) {}

  int made() const { return made_; }

 private:
  friend class stream;
  std::vector<ring_read> reads_;
  maker make_;
  int made_ = 0;
};

class stream {
 public:
  // A stream over `columns` columns of `rows` values each.
  stream(int rows, int columns) : rows_(rows), columns_(columns) {}

  // A new ring, for the stage that will fill it.
  column_ring* ring();
  // A stage that reads `reads` and fills `writes`.  Stages run in the order
  // they are added, so a stage comes after the producers of what it reads.
  stage* add(std::vector<ring_read> reads, std::vector<column_ring*> writes, stage::maker make);

  // Works out the rings' sizes for rounds of `batch` columns and places
  // them in `memory`, which grows if it must (its values need no setting:
  // every column is written before it is read).  The memory may serve one
  // stream after another.
  void plan(int batch, std::vector<double>& memory);

  // Runs every stage over every column, calling `between` after each round
  // (which may throw to stop).
  void run(const std::function<void()>& between);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  int ready(const stage& s) const;
  int oldest_read(const ring_read& r, int j) const;
  struct reader {
    const stage* by;
    const ring_read* read;
  };
  void record_span(std::size_t k, const std::vector<reader>& readers,
                   std::vector<int>& spans) const;

  int rows_;
  int columns_;
  int batch_ = 1;
  std::vector<std::unique_ptr<column_ring>> rings_;
  std::vector<std::unique_ptr<stage>> stages_;
};

}  // namespace waveprob::engine
