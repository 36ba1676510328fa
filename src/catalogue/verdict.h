#pragma once
// What the catalogue says of a mark found in a picture: whose record it is, whether the record
// is as its owner signed it, and whether the picture is the catalogued one or another picture
// the mark was copied onto.

#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fingerprint.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

inline constexpr const char* kDifferentPictureMessage =
    "This identifier belongs to a different picture";
inline constexpr const char* kRecordForgedMessage =
    "The record of this identifier does not match its signature";

struct CatalogueVerdict {
  bool recorded = false;  // the catalogue holds a record of the identifier
  bool verified = false;  // and its signature holds
  CatalogueRecord record;
  PictureMatch match;  // never a match on a record whose signature fails
};

/// Looks the identifier a reading found up and compares the picture with the record; false with
/// error set on a database fault. A reading that found nothing gives an empty verdict.
bool JudgeCatalogued(Catalogue& catalogue, const Image& copy, const RobustReadResult& reading,
                     CatalogueVerdict& verdict, std::string& error);

/// The message a verdict gives a person: "" when the picture is the catalogued one.
const char* VerdictMessage(const CatalogueVerdict& verdict);

}  // namespace lorvessan
