#include "matrix/velm_dct.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/worker_pool.h"

namespace lorvessan {

namespace {

// Sides below this run on one thread: a transform there takes at most about 1 ms, threads save
// a tenth of that (128^2: 0.31 against 0.23 ms with 8) and at 64^2 make it slower.
constexpr int kThreadedFromSide = 256;
// Beyond eight threads a 2048^2 round trip gains little (about 42 ms with 8, 30-36 ms with 12 or
// 15, 225 ms with one): the transform is bound by memory by then, and the machine has other work.
constexpr unsigned kMaxThreads = 8;

// Rows of the coefficient reader one thread takes at least: below that, starting the threads
// costs more than the rows.
constexpr size_t kRowsPerBand = 256;

// How long planning may go on trying thread counts before it settles for one thread.
constexpr std::chrono::milliseconds kThreadedPlanningBudget{40};

// The shared pool's size bounds FFTW's threads too, so --jobs bounds every thread of a run.
unsigned ThreadBudget() { return std::clamp(SharedPoolThreads(), 1u, kMaxThreads); }

// FFTW's REDFT10 (DCT-II) and REDFT01 (DCT-III) are unnormalised; these per-axis factors make
// the pair orthonormal. Forward: 1/(2 sqrt N) for k = 0, 1/sqrt(2N) otherwise, applied after.
// Inverse: 1/sqrt N for k = 0, 1/sqrt(2N) otherwise, applied before.
struct SizePlans {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
  std::vector<double> forward_scale;
  std::vector<double> inverse_scale;
};

// True when the plan shares work among threads only by giving each thread whole rows or columns
// of the two-dimensional transform. With several threads the estimating planner often threads
// inside each one-dimensional transform instead, below a serial loop over the rows; such a plan
// wakes the threads once per row and runs 5 to 100 times slower than one thread. The plan text
// is FFTW's own nesting of steps, "(step child child)"; threaded steps are named "...-thr-...".
bool ThreadsOnlyOverRowsAndColumns(fftw_plan plan) {
  char* text = fftw_sprint_plan(plan);
  if (!text) return false;
  bool threaded = false, sound = true;
  std::vector<bool> below_serial;  // per open step: it or a step above it runs serially
  for (const char* p = text; *p && sound; ++p) {
    if (*p == ')') {
      if (!below_serial.empty()) below_serial.pop_back();
      continue;
    }
    if (*p != '(') continue;
    const char* end = p + 1;
    while (*end && *end != ' ' && *end != '\n' && *end != '(' && *end != ')') ++end;
    const std::string_view step(p + 1, size_t(end - p - 1));
    const bool thread_step = step.find("-thr-") != std::string_view::npos;
    const bool parent_serial = !below_serial.empty() && below_serial.back();
    if (thread_step) {
      threaded = true;
      sound = !parent_serial;
    }
    const bool splits = thread_step || step.starts_with("rdft-rank>=2");
    below_serial.push_back(parent_serial || !splits);
  }
  std::free(text);
  return threaded && sound;
}

class PlanCache {
 public:
  ~PlanCache() {
    for (auto& [n, plan] : row_plans_) fftw_destroy_plan(plan);
    for (auto& [key, plans] : plans_) {
      fftw_destroy_plan(plans->forward);
      fftw_destroy_plan(plans->inverse);
    }
  }

  /// The in-place one-dimensional forward plan of size n, on one thread.
  fftw_plan GetRow(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::call_once(threads_once_, [this] { threads_ready_ = fftw_init_threads() != 0; });
    auto it = row_plans_.find(n);
    if (it != row_plans_.end()) return it->second;
    if (threads_ready_) fftw_plan_with_nthreads(1);
    double* scratch = fftw_alloc_real(size_t(n));
    fftw_plan plan = fftw_plan_r2r_1d(n, scratch, scratch, FFTW_REDFT10, FFTW_ESTIMATE);
    fftw_free(scratch);
    return row_plans_.emplace(n, plan).first->second;
  }

  /// The plans of size n, made once per size and thread count (1, or `threads` when
  /// `may_thread`); FFTW's planner and its thread count are process-wide, so both stay under
  /// the lock. Executing the plans needs no lock.
  const SizePlans& Get(int n, bool may_thread, unsigned threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    // FFTW wants its threads set up before planning; a thread count set without them would make
    // it throw away its planner under the plans already made.
    std::call_once(threads_once_, [this] { threads_ready_ = fftw_init_threads() != 0; });
    const int wanted = threads_ready_ && may_thread && n >= kThreadedFromSide ? int(threads) : 1;
    auto it = plans_.find({n, wanted});
    if (it != plans_.end()) return *it->second;
    auto plans = std::make_unique<SizePlans>();
    size_t count = size_t(n) * size_t(n);
    double* scratch = fftw_alloc_real(count);
    // Estimated plans: measuring would cost seconds per new size for a one-off command. Where the
    // planner nests its threads badly, half as many threads often plan well and one always does.
    // Threaded planning can take 50-100 ms for sizes with large prime factors, where one thread
    // plans in 10, so after that long the next try is one thread. Which plan wins changes only
    // the speed: all of them compute the same bits.
    const auto planning_since = std::chrono::steady_clock::now();
    for (int threads = wanted;;) {
      if (threads_ready_) fftw_plan_with_nthreads(threads);
      plans->forward =
          fftw_plan_r2r_2d(n, n, scratch, scratch, FFTW_REDFT10, FFTW_REDFT10, FFTW_ESTIMATE);
      if (threads == 1 || ThreadsOnlyOverRowsAndColumns(plans->forward)) {
        plans->inverse =
            fftw_plan_r2r_2d(n, n, scratch, scratch, FFTW_REDFT01, FFTW_REDFT01, FFTW_ESTIMATE);
        if (threads == 1 || ThreadsOnlyOverRowsAndColumns(plans->inverse)) break;
        fftw_destroy_plan(plans->inverse);
      }
      fftw_destroy_plan(plans->forward);
      const bool slow = std::chrono::steady_clock::now() - planning_since > kThreadedPlanningBudget;
      threads = slow ? 1 : threads / 2;
    }
    if (threads_ready_) fftw_plan_with_nthreads(1);  // FFTW's default again for any other planner
    fftw_free(scratch);
    double first = 1.0 / std::sqrt(double(n));
    double rest = 1.0 / std::sqrt(2.0 * n);
    plans->forward_scale.assign(size_t(n), rest);
    plans->inverse_scale.assign(size_t(n), rest);
    plans->forward_scale[0] = first / 2.0;
    plans->inverse_scale[0] = first;
    return *plans_.emplace(std::make_pair(n, wanted), std::move(plans)).first->second;
  }

 private:
  std::mutex mutex_;
  std::once_flag threads_once_;
  bool threads_ready_ = false;
  std::map<std::pair<int, int>, std::unique_ptr<SizePlans>> plans_;  // by (size, threads wanted)
  std::map<int, fftw_plan> row_plans_;
};

PlanCache& Plans() {
  static PlanCache cache;
  return cache;
}

// Transforms running at this moment. Only a transform that starts while no other runs may use
// threads: callers that already spread their work over threads (the robustness report, the
// batch) then get one thread per transform instead of eight each. FFTW's threaded plans give
// the rows to the threads whole, so both kinds of plan compute bit for bit the same result.
std::atomic<int> g_running{0};

class RunningTransform {
 public:
  RunningTransform() : alone_(g_running.fetch_add(1) == 0) {}
  ~RunningTransform() { g_running.fetch_sub(1); }
  RunningTransform(const RunningTransform&) = delete;
  RunningTransform& operator=(const RunningTransform&) = delete;
  bool Alone() const { return alone_; }

 private:
  bool alone_;
};

void Scale(double* data, int n, const std::vector<double>& factor) {
  for (int u = 0; u < n; ++u) {
    double* row = data + size_t(u) * size_t(n);
    const double fu = factor[size_t(u)];
    for (int v = 0; v < n; ++v) row[v] *= fu * factor[size_t(v)];
  }
}

// Plans are made on a fresh FFTW array; another array may be used only with the same alignment.
void Execute(fftw_plan plan, double* data, size_t count) {
  static const int kPlanAlignment = [] {
    double* probe = fftw_alloc_real(1);
    int alignment = fftw_alignment_of(probe);
    fftw_free(probe);
    return alignment;
  }();
  if (fftw_alignment_of(data) == kPlanAlignment) {
    fftw_execute_r2r(plan, data, data);
    return;
  }
  double* aligned = fftw_alloc_real(count);
  std::copy(data, data + count, aligned);
  fftw_execute_r2r(plan, aligned, aligned);
  std::copy(aligned, aligned + count, data);
  fftw_free(aligned);
}

}  // namespace

std::vector<double> DctCoefficientsAt(const uint8_t* bits, size_t stride, int32_t n,
                                      const std::vector<size_t>& wanted, unsigned jobs) {
  std::vector<double> out(wanted.size(), 0.0);
  if (n <= 0 || wanted.empty()) return out;
  const size_t side = size_t(n);
  std::vector<size_t> columns;
  for (size_t at : wanted) columns.push_back(at % side);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  // kept[k * n + i]: coefficient columns[k] of row i, transformed along the row only.
  std::vector<double> kept(columns.size() * side);
  const fftw_plan plan = Plans().GetRow(n);
  // The rows are independent: bands of them run on all cores, each with its own row array
  // (executing one plan on different arrays is safe from several threads).
  const size_t bands =
      std::max<size_t>(1, std::min<size_t>(jobs ? jobs : SharedPoolThreads(), side / kRowsPerBand));
  ParallelFor(bands, unsigned(bands), [&](size_t band) {
    double* row = fftw_alloc_real(side);
    for (size_t i = band * side / bands, end = (band + 1) * side / bands; i < end; ++i) {
      const uint8_t* from = bits + i * stride;
      for (size_t j = 0; j < side; ++j) row[j] = from[j];
      fftw_execute_r2r(plan, row, row);
      for (size_t k = 0; k < columns.size(); ++k) kept[k * side + i] = row[columns[k]];
    }
    fftw_free(row);
  });
  // The same per-axis factors as the whole transform's, then the column sums by hand: only a
  // few coefficients of each column are wanted. Each sum runs in row order on one thread, so
  // the threads change no bit of it.
  const double first = 1.0 / std::sqrt(double(n)) / 2.0, rest = 1.0 / std::sqrt(2.0 * n);
  const size_t sum_bands = std::min(bands, wanted.size());
  ParallelFor(sum_bands, unsigned(sum_bands), [&](size_t band) {
    for (size_t w = band * wanted.size() / sum_bands, end = (band + 1) * wanted.size() / sum_bands;
         w < end; ++w) {
      const size_t u = wanted[w] / side, v = wanted[w] % side;
      const size_t k =
          size_t(std::lower_bound(columns.begin(), columns.end(), v) - columns.begin());
      const double* column = kept.data() + k * side;
      double sum = 0.0;
      for (size_t i = 0; i < side; ++i)
        sum += column[i] * 2.0 *
               std::cos(std::numbers::pi * double(2 * i + 1) * double(u) / (2.0 * n));
      out[w] = sum * (u == 0 ? first : rest) * (v == 0 ? first : rest);
    }
  });
  return out;
}

int VelmImageRoutines::DCT(CMatrix* in, CMatrix* out, int direction) {
  if (!in || in->GetNumColumns() != in->GetNumRows() || (direction != 1 && direction != -1))
    return -1;
  CMatrix* target = in;
  if (out) {
    *out = *in;
    target = out;
  }
  const int n = target->GetNumColumns();
  RunningTransform running;
  const unsigned threads =
      max_threads_ == 0 ? ThreadBudget() : std::min(max_threads_, SharedPoolThreads());
  const SizePlans& plans = Plans().Get(n, running.Alone(), threads);
  double* data = target->MutableElements();
  size_t count = size_t(n) * size_t(n);
  if (direction == 1) {
    Execute(plans.forward, data, count);
    Scale(data, n, plans.forward_scale);
  } else {
    Scale(data, n, plans.inverse_scale);
    Execute(plans.inverse, data, count);
  }
  return 0;
}

}  // namespace lorvessan
