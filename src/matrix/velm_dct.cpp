#include "matrix/velm_dct.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lorvessan {

namespace {

// FFTW's REDFT10 (DCT-II) and REDFT01 (DCT-III) are unnormalised; these per-axis factors make
// the pair orthonormal. Forward: 1/(2 sqrt N) for k = 0, 1/sqrt(2N) otherwise, applied after.
// Inverse: 1/sqrt N for k = 0, 1/sqrt(2N) otherwise, applied before.
struct SizePlans {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
  std::vector<double> forward_scale;
  std::vector<double> inverse_scale;
};

class PlanCache {
 public:
  ~PlanCache() {
    for (auto& [n, plans] : plans_) {
      fftw_destroy_plan(plans->forward);
      fftw_destroy_plan(plans->inverse);
    }
  }

  /// The plans of size n, made once; FFTW's planner is not thread-safe, so it runs under the lock.
  const SizePlans& Get(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plans_.find(n);
    if (it != plans_.end()) return *it->second;
    auto plans = std::make_unique<SizePlans>();
    size_t count = size_t(n) * size_t(n);
    double* scratch = fftw_alloc_real(count);
    // Estimated plans: measuring would cost seconds per new size for a one-off command.
    plans->forward = fftw_plan_r2r_2d(n, n, scratch, scratch, FFTW_REDFT10, FFTW_REDFT10,
                                      FFTW_ESTIMATE);
    plans->inverse = fftw_plan_r2r_2d(n, n, scratch, scratch, FFTW_REDFT01, FFTW_REDFT01,
                                      FFTW_ESTIMATE);
    fftw_free(scratch);
    double first = 1.0 / std::sqrt(double(n));
    double rest = 1.0 / std::sqrt(2.0 * n);
    plans->forward_scale.assign(size_t(n), rest);
    plans->inverse_scale.assign(size_t(n), rest);
    plans->forward_scale[0] = first / 2.0;
    plans->inverse_scale[0] = first;
    return *plans_.emplace(n, std::move(plans)).first->second;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<SizePlans>> plans_;
};

PlanCache& Plans() {
  static PlanCache cache;
  return cache;
}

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

int VelmImageRoutines::DCT(CMatrix* in, CMatrix* out, int direction) {
  if (!in || in->GetNumColumns() != in->GetNumRows() || (direction != 1 && direction != -1))
    return -1;
  CMatrix* target = in;
  if (out) {
    *out = *in;
    target = out;
  }
  const int n = target->GetNumColumns();
  const SizePlans& plans = Plans().Get(n);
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
