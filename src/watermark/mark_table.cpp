/*
 * Keeps one table of marks and looks rows up by batch type or by typed name. Both lookups scan
 * from the top and give the first match as a pointer into the static table, so callers never own
 * or free a row. The dct row has no batch type, and both lookups keep it from callers that would
 * need its step.
 */
#include "watermark/mark_table.h"

#include "watermark/batch_request.h"

namespace lorvessan {

namespace {

// Batch types first, in the order of the dialog's choices; the report takes its rows in
// this order too.
const MarkRow kMarks[] = {
    {kMassText, "text", {}, "Visible-Text", "Text over an image", nullptr, MakeTextStep},
    {kMassImage, "image", {"blend"}, "Visible-Image", "Blends an image", nullptr, MakeImageStep},
    {kMassKey1,
     "key1",
     {"lsb1"},
     "Invisible-LSB based",
     "[Key 1]: Symmetric Private Key. (Key 2 can coexist)",
     "lsb1",
     MakeKey1Step},
    {kMassKey2,
     "key2",
     {"lsb2"},
     "Invisible-LSB based",
     "[Key 2]: Symmetric Private Key. (Key 1 can coexist)",
     "lsb2",
     MakeKey2Step},
    {kMassPatchwork,
     "patchwork",
     {},
     "Invisible-Patchwork",
     "Embed a Gaussian distribution",
     "patchwork",
     MakePatchworkStep},
    {kMassNone, "dct", {}, nullptr, nullptr, "dct", nullptr},
    {kMassSealed,
     "sealed",
     {"hide"},
     "Invisible-Sealed file",
     "Sealed file: Argon2id key, XChaCha20-Poly1305. (Key 1 and Key 2 can coexist)",
     nullptr,
     MakeSealedStep},
    {kMassRobust,
     "robust",
     {},
     "Invisible-Robust blind",
     "[Robust]: Blind identifier that survives lossy saves and scaling",
     "robust",
     MakeRobustStep},
};

}  // namespace

std::span<const MarkRow> MarkRows() { return kMarks; }

const MarkRow* MarkOfBatchType(int type) {
  // The dct row carries kMassNone too, so without this test type 0 would yield a row whose
  // make_step is null.
  if (type == kMassNone) return nullptr;
  for (const MarkRow& row : kMarks)
    if (row.batch_type == type) return &row;
  return nullptr;
}

const MarkRow* BatchMarkNamed(std::string_view name) {
  for (const MarkRow& row : kMarks) {
    // Skipped so that "dct" gives nullptr here although the row has a name.
    if (row.batch_type == kMassNone) continue;
    if (name == row.name) return &row;
    // Unfilled alias slots are nullptr and must be tested before the comparison, which reads a C
    // string.
    for (const char* alias : row.aliases)
      if (alias && name == alias) return &row;
  }
  return nullptr;
}

}  // namespace lorvessan
