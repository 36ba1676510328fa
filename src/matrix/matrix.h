#pragma once
// CMatrix: a two-dimensional matrix of doubles whose element block is shared between copies by
// a reference count and copied only when a shared matrix is written to. Element (col, row) is
// slot col + row * columns, the column index varying fastest; the count lives in the first
// 4 bytes of one extra slot after the elements. Size misuse throws MatrixError with the message;
// index and size preconditions are assertions only (debug builds). Not thread-safe.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/byte_reader.h"
#include "base/result.h"

namespace lorvessan {

/// The text exception of CMatrix: what() is the message, e.g. "Matrix inversion error".
class MatrixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CMatrix {
 public:
  /// 1 x 1, element 0.0.
  CMatrix();
  /// Shares the other's block; no element is copied.
  CMatrix(const CMatrix& other);
  /// columns x rows, all 0.0.
  CMatrix(int32_t columns, int32_t rows);
  /// size x size, all 0.0, or the identity when identity is true.
  CMatrix(int32_t size, bool identity);
  ~CMatrix();

  /// Shares the other's block; assigning a matrix to itself changes nothing.
  CMatrix& operator=(const CMatrix& other);
  /// Same object, same block, or the same sizes with byte-identical elements.
  bool operator==(const CMatrix& other) const;

  int32_t GetNumColumns() const { return columns_; }
  int32_t GetNumRows() const { return rows_; }
  int32_t GetObjectNumber() const { return object_number_; }
  /// How many matrices share this one's block.
  int32_t GetReferenceCount() const { return ReadCount(data_, Slots()); }

  double GetAt(int32_t col, int32_t row) const {
    assert(data_ && col >= 0 && col < columns_ && row >= 0 && row < rows_);
    return data_[size_t(col) + size_t(row) * size_t(columns_)];
  }
  /// Detaches a shared block first, then stores the value.
  void SetAt(int32_t col, int32_t row, double value) {
    assert(data_ && col >= 0 && col < columns_ && row >= 0 && row < rows_);
    Detach();
    data_[size_t(col) + size_t(row) * size_t(columns_)] = value;
  }
  /// The elements in slot order, read-only.
  const double* Elements() const { return data_; }
  /// The elements in slot order for writing (detached first); aligned to 64 bytes.
  double* MutableElements() {
    Detach();
    return data_;
  }

  CMatrix operator+(const CMatrix& other) const;
  CMatrix operator-(const CMatrix& other) const;
  CMatrix& operator+=(const CMatrix& other);
  CMatrix& operator-=(const CMatrix& other);
  /// Needs this.rows == other.columns; the result is this.columns x other.rows.
  CMatrix operator*(const CMatrix& other) const;
  CMatrix& operator*=(const CMatrix& other);
  CMatrix& operator*=(double factor);
  friend CMatrix operator*(double factor, const CMatrix& matrix);

  CMatrix GetTransposed() const;
  void Transpose();
  /// Gauss-Jordan elimination without pivoting; throws on a zero pivot even when row exchanges
  /// would have found an inverse. The in-place form has already changed earlier rows then.
  CMatrix GetInverted() const;
  void Invert();
  /// This matrix times its transposed copy.
  CMatrix Covariant() const;

  CMatrix ExtractSubMatrix(int32_t col, int32_t row, int32_t ncols, int32_t nrows) const;
  void SetSubMatrix(int32_t col, int32_t row, const CMatrix& other);
  CMatrix ExtractDiagonal() const;
  /// The other's columns placed to the right; the rows must agree.
  CMatrix GetAppendedColumns(const CMatrix& other) const;
  void AppendColumns(const CMatrix& other);
  /// The other's rows placed below; the columns must agree.
  CMatrix GetAppendedRows(const CMatrix& other) const;
  void AppendRows(const CMatrix& other);
  /// One more column at the right, from `rows` values.
  void AddColumn(const double* values);
  /// One more row at the bottom, from `columns` values.
  void AddRow(const double* values);
  /// Square of side min(columns, rows), sampled every columns / n and rows / n elements.
  CMatrix GetSquareMatrix() const;
  void MakeSquare();
  /// Maps [min, max] of the elements linearly onto [a, b]; a constant matrix becomes all a.
  CMatrix GetNormalised(double a, double b) const;
  void Normalise(double a, double b);

  void GetMinMax(double& min, double& max) const;
  double SumColumn(int32_t col) const;
  double SumRow(int32_t row) const;
  double SumColumnSquared(int32_t col) const;
  double SumRowSquared(int32_t row) const;
  double GetRowMin(int32_t row) const;
  double GetRowMax(int32_t row) const;
  double GetColumnMin(int32_t col) const;
  double GetColumnMax(int32_t col) const;

  /// The row's elements in "%e" form, separated by ",".
  std::string GetRowAsText(int32_t row) const;
  /// Every row as text followed by "\r\n". Fails (kind kIo) with the file error's text of
  /// MatrixFileErrorMessage, the file as it was.
  Result<void> WriteAsTextFile(const std::string& path) const;
  /// Rows of comma-separated numbers, one per line, up to the first empty line; the first line
  /// sets the number of columns (extra fields of later lines are ignored, missing ones are 0.0).
  /// A missing file or one without numbers gives the 1 x 1 matrix. Fails with the file error's
  /// text (kind kIo), or "Invalid file or name" (kind kFormat) for a file that claims more
  /// elements than it could hold; the caller then goes on with the 1 x 1 matrix.
  static Result<CMatrix> ReadFromTextFile(const std::string& path);

  /// Appends the archive form: two tags, version 1, columns, rows, elements column by column.
  void Serialize(std::vector<uint8_t>& out) const;
  /// Reads the archive form into this matrix; false with an error for other tags or short data.
  bool Deserialize(ByteReader& in, std::string& error);

  /// The diagnostic dump, to the debug output.
  void Dump() const;
  /// Sizes positive and a block present (assertions).
  void AssertValid() const;

 private:
  size_t Slots() const { return size_t(columns_) * size_t(rows_); }
  static double* AllocateBlock(size_t slots);
  static int32_t ReadCount(const double* block, size_t slots) {
    int32_t count;
    std::memcpy(&count, block + slots, sizeof count);
    return count;
  }
  static void WriteCount(double* block, size_t slots, int32_t count) {
    std::memcpy(block + slots, &count, sizeof count);
  }
  void AddReference() { WriteCount(data_, Slots(), GetReferenceCount() + 1); }
  void DropReference();
  void Detach() {
    if (GetReferenceCount() > 1) DetachShared();
  }
  void DetachShared();

  int32_t columns_;
  int32_t rows_;
  double* data_;
  int32_t object_number_;
};

/// The message box text of a text-file failure, by the system's error number; empty for a
/// missing file, which is not reported.
std::string MatrixFileErrorMessage(int error_number);

}  // namespace lorvessan
