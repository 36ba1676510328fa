// CMatrix: shared storage, the operations, and the text and archive forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix/matrix.h"
#include "support/temp_dir.h"
#include "ui/debug.h"

namespace lorvessan {
namespace {

using testing::TempDir;

// The values are listed row by row, so element (i, j) is values[i + j * columns]. The index is not
// checked: the list must hold at least columns * rows numbers.
CMatrix Make(int32_t columns, int32_t rows, std::vector<double> values) {
  CMatrix m(columns, rows);
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < columns; ++i) m.SetAt(i, j, values[size_t(i + j * columns)]);
  return m;
}

TEST(CMatrixStorage, SizeConstructedIsZeroAndColumnIndexVariesFastest) {
  CMatrix m(3, 2);
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(m.GetAt(i, j), 0.0);
  m.SetAt(2, 1, 7.5);
  EXPECT_EQ(m.Elements()[2 + 1 * 3], 7.5);
  CMatrix identity(3, true);
  EXPECT_EQ(identity.GetAt(1, 1), 1.0);
  EXPECT_EQ(identity.GetAt(1, 0), 0.0);
}

TEST(CMatrixStorage, CopiesShareUntilOneIsWritten) {
  CMatrix source = Make(2, 2, {1, 2, 3, 4});
  // Kept to tell later which of the two matrices moved to a new block.
  const double* block = source.Elements();
  CMatrix copy(source);
  EXPECT_EQ(copy.Elements(), block);
  EXPECT_EQ(source.GetReferenceCount(), 2);

  // The first write to a shared block gives the writer its own copy of all four values. The source
  // stays at its old address, and both counts fall to 1.
  copy.SetAt(0, 0, 9);
  EXPECT_EQ(source.GetAt(0, 0), 1);
  EXPECT_EQ(copy.GetAt(0, 0), 9);
  EXPECT_EQ(copy.GetAt(1, 1), 4);
  EXPECT_EQ(source.Elements(), block);
  EXPECT_NE(copy.Elements(), block);
  EXPECT_EQ(source.GetReferenceCount(), 1);
  EXPECT_EQ(copy.GetReferenceCount(), 1);

  // An unshared matrix writes in place.
  source.SetAt(1, 0, 5);
  EXPECT_EQ(source.Elements(), block);
}

TEST(CMatrixStorage, AssignmentSharesAndSelfAssignmentChangesNothing) {
  CMatrix a = Make(1, 2, {1, 2});
  CMatrix b;
  b = a;
  EXPECT_EQ(b.Elements(), a.Elements());
  EXPECT_EQ(a.GetReferenceCount(), 2);
  // Going through a reference makes this a real self-assignment at run time. The count must stay
  // at 2, one for a and one for b.
  CMatrix& alias = a;
  a = alias;
  EXPECT_EQ(a.GetReferenceCount(), 2);
  EXPECT_EQ(a.GetAt(0, 1), 2);
  {
    CMatrix c(a), d(a);
    EXPECT_EQ(a.GetReferenceCount(), 4);
  }
  EXPECT_EQ(a.GetReferenceCount(), 2);  // the block outlives the copies and is freed once (ASan)
}

TEST(CMatrixStorage, TraceLinesGoToTheDebugOutput) {
  std::vector<std::string> lines;
  SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  {
    // The inner scope ends while the sink is still installed, so the destructor lines are caught
    // too.
    CMatrix a(2, 2);
    CMatrix b(a);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Creating CMatrix object " + std::to_string(a.GetObjectNumber()) +
                            " - size constructor\n");
    EXPECT_EQ(lines[1], "Creating CMatrix object " + std::to_string(b.GetObjectNumber()) +
                            " - copy constructor other = " + std::to_string(a.GetObjectNumber()) +
                            "\n");
    EXPECT_EQ(b.GetObjectNumber(), a.GetObjectNumber() + 1);
  }
  EXPECT_EQ(lines.back().rfind("Destroying CMatrix object ", 0), 0u);
  // The sink captures lines by reference, so it is replaced before lines goes out of scope.
  SetDebugSink({});
}

TEST(CMatrixOperations, InversionWithoutPivoting) {
  // The determinant is 4 * 6 - 7 * 2 = 10 and the first pivot is 4, so elimination works without
  // exchanging rows.
  CMatrix m = Make(2, 2, {4, 7, 2, 6});
  CMatrix inverse = m.GetInverted();
  CMatrix product = m * inverse;
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(product.GetAt(i, j), i == j ? 1.0 : 0.0, 1e-12);

  // Invertible with a row exchange, but the first pivot is zero.
  CMatrix swap = Make(2, 2, {0, 1, 1, 0});
  // EXPECT_THROW would check only the type; catching by hand lets the message be compared as well.
  try {
    swap.GetInverted();
    FAIL() << "no exception";
  } catch (const MatrixError& e) {
    EXPECT_STREQ(e.what(), "Matrix inversion error");
  }
  EXPECT_EQ(swap.GetAt(0, 0), 0.0);  // the copy form leaves the source alone
  EXPECT_THROW(CMatrix(2, 3).Invert(), MatrixError);
}

TEST(CMatrixOperations, SizeMismatchesThrowTheirMessages) {
  // Sizes are given as columns, then rows. The product fails because the left side has 3 rows and
  // the right side 2 columns; the sub matrix fails because 3 elements starting at index 1 run past
  // a side of 3.
  const struct {
    const char* message;
    std::function<void()> op;
  } cases[] = {
      {"Invalid operation", [] { CMatrix(2, 2) + CMatrix(2, 3); }},
      {"Invalid operation",
       [] {
         CMatrix a(2, 2);
         a -= CMatrix(3, 2);
       }},
      {"Matrices do not have common size", [] { CMatrix(2, 3) * CMatrix(2, 3); }},
      {"Matrix must be square.", [] { CMatrix(2, 3).GetInverted(); }},
      {"Sub matrix is not contained in source", [] { CMatrix(3, 3).ExtractSubMatrix(1, 1, 3, 1); }},
      {"Can only extract diagonal from square matrix", [] { CMatrix(3, 2).ExtractDiagonal(); }},
      {"Cannot concatenate matrices, not same size",
       [] { CMatrix(2, 2).AppendColumns(CMatrix(2, 3)); }},
      {"Cannot concatenate matrices, not same size",
       [] { CMatrix(2, 2).GetAppendedRows(CMatrix(3, 2)); }},
  };
  for (const auto& c : cases) {
    try {
      c.op();
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const MatrixError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CMatrixOperations, ProductTransposeAndAppend) {
  CMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});  // 2 columns, 3 rows
  CMatrix b = Make(3, 1, {1, 0, -1});          // 3 columns, 1 row
  // Element (i, j) is the sum over k of a(i, k) * b(k, j), so the result has the columns of a and
  // the rows of b. With rows written first, as in textbooks, this is b times a, so swapping the
  // operands is not harmless.
  CMatrix p = a * b;                           // a.rows == b.columns
  ASSERT_EQ(p.GetNumColumns(), 2);
  ASSERT_EQ(p.GetNumRows(), 1);
  EXPECT_EQ(p.GetAt(0, 0), 1 - 5);
  EXPECT_EQ(p.GetAt(1, 0), 2 - 6);
  CMatrix t = a.GetTransposed();
  EXPECT_EQ(t.GetNumColumns(), 3);
  EXPECT_EQ(t.GetAt(2, 1), a.GetAt(1, 2));

  // More rows and fewer rows appended below: every row of the other is copied.
  CMatrix top = Make(2, 1, {9, 8});
  top.AppendRows(a);
  ASSERT_EQ(top.GetNumRows(), 4);
  EXPECT_EQ(top.GetAt(1, 3), 6);
  // tall starts out sharing its block with a, so appending to it must not change a, which still
  // has 3 rows at the end.
  CMatrix tall(a);
  tall.AppendRows(Make(2, 1, {7, 7}));
  ASSERT_EQ(tall.GetNumRows(), 4);
  EXPECT_EQ(tall.GetAt(0, 3), 7);
  EXPECT_EQ(a.GetNumRows(), 3);

  CMatrix wide = a.GetAppendedColumns(Make(1, 3, {0, 0, 1}));
  EXPECT_EQ(wide.GetNumColumns(), 3);
  EXPECT_EQ(wide.GetAt(2, 2), 1);
}

TEST(CMatrixOperations, StatisticsNormaliseAndSquare) {
  CMatrix m = Make(3, 2, {2, -1, 5, 0, 3, 4});
  double min, max;
  m.GetMinMax(min, max);
  EXPECT_EQ(min, -1);
  EXPECT_EQ(max, 5);
  EXPECT_EQ(m.SumRow(0), 6);
  // This is the square of the column's sum, (5 + 4)^2 = 81, not the sum of its squares, which
  // would be 25 + 16 = 41.
  EXPECT_EQ(m.SumColumnSquared(2), 81);
  EXPECT_EQ(m.GetColumnMin(1), -1);
  EXPECT_EQ(m.GetRowMax(1), 4);
  // The smallest value, -1, maps to 0 and the largest, 5, to 1.
  CMatrix n = m.GetNormalised(0, 1);
  EXPECT_EQ(n.GetAt(1, 0), 0);
  EXPECT_EQ(n.GetAt(2, 0), 1);
  // With all elements equal there is no span to divide by; the result is the lower bound, 1.
  EXPECT_EQ(Make(2, 1, {3, 3}).GetNormalised(1, 2).GetAt(0, 0), 1);
  // Columns are picked, not averaged: columns 0 and 2 remain, giving the rows 1, 3 and 5, 7. An
  // average would make the last element 7.5.
  CMatrix square = Make(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}).GetSquareMatrix();  // every 2nd column
  ASSERT_EQ(square.GetNumColumns(), 2);
  EXPECT_EQ(square.GetAt(1, 1), 7);
  CMatrix diagonal = Make(2, 2, {1, 2, 3, 4}).ExtractDiagonal();
  EXPECT_EQ(diagonal.GetNumRows(), 1);
  EXPECT_EQ(diagonal.GetAt(1, 0), 4);
}

TEST(CMatrixText, RowAsTextUsesExponentForm) {
  // Six decimals are kept, so 12345.678 is rounded to 1.234568e+04.
  CMatrix m = Make(3, 1, {1, -0.5, 12345.678});
  EXPECT_EQ(m.GetRowAsText(0), "1.000000e+00,-5.000000e-01,1.234568e+04");
}

TEST(CMatrixText, WriteThenReadGivesTheSameMatrix) {
  TempDir dir;
  // Each value fits in six decimals of exponent form, so the exact comparison after reading can
  // hold; a value like 12345.678 would come back changed.
  CMatrix m = Make(3, 2, {1.5, -2, 3e10, 0.25, 0, -7});
  ASSERT_TRUE(m.WriteAsTextFile(dir.File("m.txt")));
  EXPECT_EQ(testing::ReadFileBytes(dir.File("m.txt")).substr(0, 41),
            "1.500000e+00,-2.000000e+00,3.000000e+10\r\n");
  Result<CMatrix> back = CMatrix::ReadFromTextFile(dir.File("m.txt"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == m);
}

TEST(CMatrixText, ReadingLineEndsSeparatorsAndTheStopAtAnEmptyLine) {
  TempDir dir;
  // The first line sets the width: the doubled comma counts as one separator, which makes 3
  // columns. The pairs \n\r and \r\n each end one line, as do a lone \r and a lone \n, so four
  // rows come before the empty line.
  testing::WriteFileBytes(dir.File("m.txt"), "1,,2,3\n\r4,5\r\n6,7,8,9\r7\n\nignored,1\n");
  Result<CMatrix> read = CMatrix::ReadFromTextFile(dir.File("m.txt"));
  ASSERT_TRUE(read);
  const CMatrix& m = *read;
  ASSERT_EQ(m.GetNumColumns(), 3);
  ASSERT_EQ(m.GetNumRows(), 4);
  EXPECT_EQ(m.GetAt(2, 0), 3);
  EXPECT_EQ(m.GetAt(1, 1), 5);
  EXPECT_EQ(m.GetAt(2, 1), 0);  // a short line leaves zeros
  EXPECT_EQ(m.GetAt(2, 2), 8);  // a long line drops its extra fields
  EXPECT_EQ(m.GetAt(0, 3), 7);
}

// 11,500 columns from the first line and 11,500 short lines: 46 KB claiming 132 million
// elements (1 GiB) is refused before anything is allocated.
TEST(CMatrixText, ASmallFileCannotClaimAHugeMatrix) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 11500; ++i) text += "1,";
  // The newline takes the place of the last comma, so the first line ends after exactly 11,500
  // fields.
  text.back() = '\n';
  for (int i = 1; i < 11500; ++i) text += "1\n";
  testing::WriteFileBytes(dir.File("wide.txt"), text);
  Result<CMatrix> m = CMatrix::ReadFromTextFile(dir.File("wide.txt"));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.message(), "Invalid file or name");
}

TEST(CMatrixText, FileErrorsGiveTheirMessages) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("plain"), "x");
  Result<CMatrix> missing = CMatrix::ReadFromTextFile(dir.File("nothing.txt"));
  ASSERT_TRUE(missing);  // a missing file is not an error
  EXPECT_EQ(missing->GetNumColumns(), 1);
  const Result<CMatrix> folder = CMatrix::ReadFromTextFile(dir.path().string());
  EXPECT_EQ(folder.message(), "Invalid file or name");
  // plain is an ordinary file, so no path below it can be opened, whatever rights the test runs
  // with.
  const Result<void> written = CMatrix(1, 1).WriteAsTextFile(dir.File("plain") + "/m.txt");
  EXPECT_EQ(written.message(), "Bad file path");
  EXPECT_EQ(written.kind(), ErrorKind::kIo);
}

TEST(CMatrixArchive, RoundTripAndTheHeaderBytes) {
  CMatrix m = Make(2, 3, {1, 2, 3, 4, 5, 6});
  std::vector<uint8_t> bytes;
  m.Serialize(bytes);
  // The header takes 20 bytes, and six doubles of 8 bytes follow. Its last two fields are the
  // columns, 2, and the rows, 3, each in four bytes with the lowest first.
  ASSERT_EQ(bytes.size(), 20u + 8 * 6);
  const uint8_t head[] = {0x74, 0x61, 0x4D, 0x43, 0x43, 0x78, 0x69, 0x72, 1,
                          0,    0,    0,    2,    0,    0,    0,    3};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  double second;  // column by column: element (0, 1) comes second
  // Offset 28 is the header plus one double. It holds element (0, 1), whereas the second element
  // in memory is (1, 0), so the archive order differs from that of Elements(). Copying the bytes
  // avoids reading a double through a byte pointer.
  std::memcpy(&second, bytes.data() + 28, 8);
  EXPECT_EQ(second, 3);

  CMatrix back;
  ByteReader in(bytes);
  std::string error;
  ASSERT_TRUE(back.Deserialize(in, error)) << error;
  EXPECT_TRUE(back == m);

  // One changed bit in the first header byte is enough for the load to be refused.
  bytes[0] ^= 1;
  ByteReader wrong(bytes);
  EXPECT_FALSE(back.Deserialize(wrong, error));
  std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 1);
  // This undoes the flip made above, so the header is valid again and the missing last byte is the
  // only reason left to refuse. The load then fails at the very last element, which tests that
  // back is not left half overwritten.
  truncated[0] ^= 1;
  ByteReader shorter(truncated);
  EXPECT_FALSE(back.Deserialize(shorter, error));
  EXPECT_TRUE(back == m);  // a failed load leaves the matrix as it was
}

}  // namespace
}  // namespace lorvessan
