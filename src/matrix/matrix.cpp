/*
 * Implements a matrix whose copies share one element block until one of them is written.
 * Constructors obtain a zeroed block and register themselves as its first owner; copying and
 * assignment only move reference counts. Writes go through SetAt or MutableElements, which detach
 * a shared block first. Operations returning a new matrix either copy the handle and run the
 * in-place form on it, or fill a fresh result; size-changing in-place forms build such a result
 * and assign it back. The count's position depends on the sizes, so sizes and block pointer must
 * change together.
 */
#include "matrix/matrix.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "ui/debug.h"

namespace lorvessan {

namespace {

// Allocation and deletion must both name this alignment, since aligned operator new needs the
// matching aligned delete.
constexpr std::align_val_t kBlockAlignment{64};

// Shared by every matrix; numbers appear only in trace and dump lines. Atomic because the
// robustness report builds matrices on several threads at once.
std::atomic<int32_t> g_next_object_number{1};

int32_t TakeObjectNumber() { return g_next_object_number.fetch_add(1); }

template <class... Args>
void Trace(const char* format, Args... args) {
  // Longer text is cut at 159 characters, so output of unbounded length has to bypass Trace.
  char line[160];
  std::snprintf(line, sizeof line, format, args...);
  DebugOutput(line);
}

}  // namespace

// The extra slot holds the count: a 3 x 2 matrix takes 7 slots, 56 bytes, with the count at byte
// 48. The count starts at 0, so the caller must follow with AddReference.
double* CMatrix::AllocateBlock(size_t slots) {
  size_t bytes = (slots + 1) * sizeof(double);
  void* block = ::operator new(bytes, kBlockAlignment);
  std::memset(block, 0, bytes);  // all elements 0.0 and a count of 0
  return static_cast<double*>(block);
}

// Must run while columns_ and rows_ still describe the old block, because Slots() locates the
// count. When other owners remain, data_ keeps pointing at their block and the caller has to
// replace it or be going away.
void CMatrix::DropReference() {
  int32_t count = GetReferenceCount();
  if (count <= 1) {
    ::operator delete(data_, kBlockAlignment);
    data_ = nullptr;
  } else {
    WriteCount(data_, Slots(), count - 1);
  }
}

// Called only with a count above 1, so another owner keeps the old block alive while its elements
// are copied from it.
void CMatrix::DetachShared() {
  WriteCount(data_, Slots(), GetReferenceCount() - 1);
  double* fresh = AllocateBlock(Slots());
  // Only the elements are copied; the new block's count stays 0 until AddReference makes it 1.
  std::memcpy(fresh, data_, Slots() * sizeof(double));
  data_ = fresh;
  AddReference();
}

CMatrix::CMatrix()
    : columns_(1), rows_(1), data_(AllocateBlock(1)), object_number_(TakeObjectNumber()) {
  AddReference();
  Trace("Creating CMatrix object %1d - default constructor\n", object_number_);
}

CMatrix::CMatrix(const CMatrix& other)
    : columns_(other.columns_),
      rows_(other.rows_),
      data_(other.data_),
      object_number_(TakeObjectNumber()) {
  AddReference();
  Trace("Creating CMatrix object %1d - copy constructor other = %1d\n", object_number_,
        other.object_number_);
}

CMatrix::CMatrix(int32_t columns, int32_t rows)
    : columns_(columns), rows_(rows), object_number_(TakeObjectNumber()) {
  // Checked before Slots() converts the sizes to size_t, where a negative one would become huge.
  assert(columns > 0 && rows > 0);
  data_ = AllocateBlock(Slots());
  AddReference();
  Trace("Creating CMatrix object %1d - size constructor\n", object_number_);
}

// The type of the second argument picks the overload: (3, true) gives a 3 x 3 identity, while (3,
// 1) gives 3 columns and 1 row. The diagonal of size 3 lies in slots 0, 4 and 8.
CMatrix::CMatrix(int32_t size, bool identity)
    : columns_(size), rows_(size), object_number_(TakeObjectNumber()) {
  assert(size > 0);
  data_ = AllocateBlock(Slots());
  AddReference();
  if (identity)
    for (int32_t i = 0; i < size; ++i) data_[size_t(i) + size_t(i) * size_t(size)] = 1.0;
  Trace("Creating CMatrix object %1d - square size constructor\n", object_number_);
}

CMatrix::~CMatrix() {
  Trace("Destroying CMatrix object %1d\n", object_number_);
  DropReference();
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
  // Without this test, a sole owner would free its block and then try to share it.
  if (&other == this) return *this;
  DropReference();
  columns_ = other.columns_;
  rows_ = other.rows_;
  data_ = other.data_;
  AddReference();
  return *this;
}

// Comparing bytes means 0.0 and -0.0 differ, while NaNs with the same bits are equal. Sizes are
// tested first so that memcmp stays inside both blocks.
bool CMatrix::operator==(const CMatrix& other) const {
  if (&other == this || other.data_ == data_) return true;
  return columns_ == other.columns_ && rows_ == other.rows_ &&
         std::memcmp(data_, other.data_, Slots() * sizeof(double)) == 0;
}

// The result shares this block until += detaches it, so the left operand keeps its values.
CMatrix CMatrix::operator+(const CMatrix& other) const {
  CMatrix result(*this);
  result += other;
  return result;
}

CMatrix CMatrix::operator-(const CMatrix& other) const {
  CMatrix result(*this);
  result -= other;
  return result;
}

CMatrix& CMatrix::operator+=(const CMatrix& other) {
  if (columns_ != other.columns_ || rows_ != other.rows_) throw MatrixError("Invalid operation");
  // Adding a matrix to itself works: b is either the same array as a, or the old shared block that
  // another owner still holds after the detach.
  const double* b = other.data_;
  double* a = MutableElements();
  for (size_t i = 0; i < Slots(); ++i) a[i] += b[i];
  return *this;
}

CMatrix& CMatrix::operator-=(const CMatrix& other) {
  if (columns_ != other.columns_ || rows_ != other.rows_) throw MatrixError("Invalid operation");
  const double* b = other.data_;
  double* a = MutableElements();
  for (size_t i = 0; i < Slots(); ++i) a[i] -= b[i];
  return *this;
}

// The first index is the column, so element (i, j) combines column i of this matrix with row j of
// the other. For example, 2 columns x 3 rows times 3 columns x 4 rows gives 2 columns x 4 rows.
CMatrix CMatrix::operator*(const CMatrix& other) const {
  if (rows_ != other.columns_) throw MatrixError("Matrices do not have common size");
  CMatrix result(columns_, other.rows_);
  for (int32_t i = 0; i < columns_; ++i)
    for (int32_t j = 0; j < other.rows_; ++j) {
      double sum = 0.0;
      for (int32_t k = 0; k < rows_; ++k) sum += GetAt(i, k) * other.GetAt(k, j);
      result.SetAt(i, j, sum);
    }
  return result;
}

CMatrix& CMatrix::operator*=(const CMatrix& other) {
  // The product is complete before this matrix changes, so other may be this matrix.
  CMatrix product = *this * other;
  *this = product;
  return *this;
}

CMatrix& CMatrix::operator*=(double factor) {
  double* a = MutableElements();
  for (size_t i = 0; i < Slots(); ++i) a[i] *= factor;
  return *this;
}

CMatrix operator*(double factor, const CMatrix& matrix) {
  CMatrix result(matrix);
  result *= factor;
  return result;
}

CMatrix CMatrix::GetTransposed() const {
  CMatrix result(rows_, columns_);
  for (int32_t i = 0; i < rows_; ++i)
    for (int32_t j = 0; j < columns_; ++j) result.SetAt(i, j, GetAt(j, i));
  return result;
}

void CMatrix::Transpose() {
  CMatrix transposed = GetTransposed();
  *this = transposed;
}

CMatrix CMatrix::GetInverted() const {
  // Elimination detaches the copy on its first write, so a throw leaves this matrix unchanged.
  CMatrix result(*this);
  result.Invert();
  return result;
}

// Builds the inverse in the same storage: each processed column is no longer needed for
// elimination and takes inverse values instead. For rows (2, 1) and (1, 1), step q = 0 leaves
// (0.5, 0.5) and (-0.5, 0.5), and q = 1 gives (1, -1) and (-1, 2).
void CMatrix::Invert() {
  if (columns_ != rows_) throw MatrixError("Matrix must be square.");
  const int32_t n = columns_;
  for (int32_t q = 0; q < n; ++q) {
    // The pivot is saved before 1.0 replaces it; dividing the row then leaves 1 / p on the
    // diagonal. The zero test is exact, so a tiny pivot is accepted.
    double p = GetAt(q, q);
    SetAt(q, q, 1.0);
    if (p == 0.0) throw MatrixError("Matrix inversion error");
    for (int32_t j = 0; j < n; ++j) SetAt(q, j, GetAt(q, j) / p);
    for (int32_t r = 0; r < n; ++r) {
      if (r == q) continue;
      // The factor is saved before its cell is cleared, so that cell ends up as -f times the pivot
      // row's entry.
      double f = GetAt(r, q);
      SetAt(r, q, 0.0);
      for (int32_t s = 0; s < n; ++s) SetAt(r, s, GetAt(r, s) - GetAt(q, s) * f);
    }
  }
}

// The result is columns x columns; element (i, j) is the dot product of columns i and j, with no
// mean subtracted.
CMatrix CMatrix::Covariant() const { return *this * GetTransposed(); }

CMatrix CMatrix::ExtractSubMatrix(int32_t col, int32_t row, int32_t ncols, int32_t nrows) const {
  assert(col >= 0 && row >= 0 && ncols > 0 && nrows > 0);
  // Widened to 64 bits so that a large offset plus size cannot overflow and pass the test.
  if (int64_t(columns_) < int64_t(col) + ncols || int64_t(rows_) < int64_t(row) + nrows)
    throw MatrixError("Sub matrix is not contained in source");
  CMatrix result(ncols, nrows);
  for (int32_t i = 0; i < ncols; ++i)
    for (int32_t j = 0; j < nrows; ++j) result.SetAt(i, j, GetAt(col + i, row + j));
  return result;
}

void CMatrix::SetSubMatrix(int32_t col, int32_t row, const CMatrix& other) {
  assert(col >= 0 && row >= 0 && col + other.columns_ <= columns_ && row + other.rows_ <= rows_);
  // Holding a second reference makes the first SetAt detach this matrix, so source still reads the
  // original values.
  CMatrix source(other);  // other may be this matrix itself
  for (int32_t i = 0; i < source.columns_; ++i)
    for (int32_t j = 0; j < source.rows_; ++j) SetAt(col + i, row + j, source.GetAt(i, j));
}

CMatrix CMatrix::ExtractDiagonal() const {
  if (columns_ != rows_) throw MatrixError("Can only extract diagonal from square matrix");
  // The diagonal comes back as a single row of n columns.
  CMatrix result(columns_, 1);
  for (int32_t i = 0; i < columns_; ++i) result.SetAt(i, 0, GetAt(i, i));
  return result;
}

CMatrix CMatrix::GetAppendedColumns(const CMatrix& other) const {
  if (rows_ != other.rows_) throw MatrixError("Cannot concatenate matrices, not same size");
  CMatrix result(columns_ + other.columns_, rows_);
  result.SetSubMatrix(0, 0, *this);
  result.SetSubMatrix(columns_, 0, other);
  return result;
}

void CMatrix::AppendColumns(const CMatrix& other) {
  CMatrix result = GetAppendedColumns(other);
  *this = result;
}

CMatrix CMatrix::GetAppendedRows(const CMatrix& other) const {
  if (columns_ != other.columns_) throw MatrixError("Cannot concatenate matrices, not same size");
  CMatrix result(columns_, rows_ + other.rows_);
  result.SetSubMatrix(0, 0, *this);
  result.SetSubMatrix(0, rows_, other);
  return result;
}

void CMatrix::AppendRows(const CMatrix& other) {
  CMatrix result = GetAppendedRows(other);
  *this = result;
}

void CMatrix::AddColumn(const double* values) {
  CMatrix result(columns_ + 1, rows_);
  result.SetSubMatrix(0, 0, *this);
  // columns_ is still the old count here, which is the index of the new last column.
  for (int32_t j = 0; j < rows_; ++j) result.SetAt(columns_, j, values[j]);
  *this = result;
}

void CMatrix::AddRow(const double* values) {
  CMatrix result(columns_, rows_ + 1);
  result.SetSubMatrix(0, 0, *this);
  for (int32_t i = 0; i < columns_; ++i) result.SetAt(i, rows_, values[i]);
  *this = result;
}

// With 7 columns and 3 rows, n is 3 and the steps are 2 and 1, so columns 0, 2 and 4 are taken.
// Integer division keeps the last index, (n - 1) * step, within the source.
CMatrix CMatrix::GetSquareMatrix() const {
  int32_t n = std::min(columns_, rows_);
  int32_t fc = columns_ / n;
  int32_t fr = rows_ / n;
  CMatrix result(n, n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) result.SetAt(i, j, GetAt(i * fc, j * fr));
  return result;
}

void CMatrix::MakeSquare() {
  CMatrix square = GetSquareMatrix();
  *this = square;
}

CMatrix CMatrix::GetNormalised(double a, double b) const {
  CMatrix result(*this);
  result.Normalise(a, b);
  return result;
}

// Mapping 2, 4, 6 onto [10, 20] turns 4 into (4 - 2) / 4 * 10 + 10 = 15. With a above b the order
// is reversed.
void CMatrix::Normalise(double a, double b) {
  double min, max;
  GetMinMax(min, max);
  double* e = MutableElements();
  // A constant matrix has no range to stretch; it maps to the lower bound instead of 0 / 0.
  if (max == min) {
    std::fill(e, e + Slots(), a);
    return;
  }
  for (size_t i = 0; i < Slots(); ++i) e[i] = (e[i] - min) / (max - min) * (b - a) + a;
}

// A NaN in slot 0 makes both results NaN; a later NaN is passed over, because comparisons with it
// are false.
void CMatrix::GetMinMax(double& min, double& max) const {
  min = max = data_[0];
  for (size_t i = 0; i < Slots(); ++i) {
    min = std::min(min, data_[i]);
    max = std::max(max, data_[i]);
  }
}

double CMatrix::SumColumn(int32_t col) const {
  double sum = 0.0;
  for (int32_t j = 0; j < rows_; ++j) sum += GetAt(col, j);
  return sum;
}

double CMatrix::SumRow(int32_t row) const {
  double sum = 0.0;
  for (int32_t i = 0; i < columns_; ++i) sum += GetAt(i, row);
  return sum;
}

// Squares the sum rather than summing squares: a column of 1, 2, 3 gives 36, not 14.
double CMatrix::SumColumnSquared(int32_t col) const {
  double sum = SumColumn(col);
  return sum * sum;
}

double CMatrix::SumRowSquared(int32_t row) const {
  double sum = SumRow(row);
  return sum * sum;
}

double CMatrix::GetRowMin(int32_t row) const {
  double v = GetAt(0, row);
  for (int32_t i = 1; i < columns_; ++i) v = std::min(v, GetAt(i, row));
  return v;
}

double CMatrix::GetRowMax(int32_t row) const {
  double v = GetAt(0, row);
  for (int32_t i = 1; i < columns_; ++i) v = std::max(v, GetAt(i, row));
  return v;
}

double CMatrix::GetColumnMin(int32_t col) const {
  double v = GetAt(col, 0);
  for (int32_t j = 1; j < rows_; ++j) v = std::min(v, GetAt(col, j));
  return v;
}

double CMatrix::GetColumnMax(int32_t col) const {
  double v = GetAt(col, 0);
  for (int32_t j = 1; j < rows_; ++j) v = std::max(v, GetAt(col, j));
  return v;
}

void CMatrix::AssertValid() const { assert(columns_ > 0 && rows_ > 0 && data_ != nullptr); }

void CMatrix::Dump() const {
  Trace("CMatrix object    #%1d\n", object_number_);
  Trace("Num columns     : %1d\n", columns_);
  Trace("Num rows        : %1d\n", rows_);
  Trace("Data pointer    : %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data_)));
  Trace("Reference count : %1d\n", GetReferenceCount());
  for (int32_t j = 0; j < rows_; ++j) {
    // A row is gathered in a string and sent directly to DebugOutput, since about twelve columns
    // already exceed Trace's buffer.
    std::string line;
    char head[32];
    std::snprintf(head, sizeof head, "Row %2d,", j);
    line = head;
    for (int32_t i = 0; i < columns_; ++i) {
      char field[40];
      std::snprintf(field, sizeof field, "%e,", GetAt(i, j));
      line += field;
    }
    DebugOutput(line + "\n");
  }
}

}  // namespace lorvessan
