/*
 * Judges a found mark by its record's signature first and its picture second, then words the
 * outcome. A reading without a mark or a record ends early, with true.
 */
#include "catalogue/verdict.h"

namespace lorvessan {

bool JudgeCatalogued(Catalogue& catalogue, const Image& copy, const RobustReadResult& reading,
                     CatalogueVerdict& verdict, std::string& error) {
  verdict = {};
  if (!reading.found) return true;
  if (!catalogue.Lookup(reading.id, verdict.record, verdict.recorded, error)) return false;
  if (!verdict.recorded) return true;
  verdict.verified = VerifyRecord(verdict.record);
  verdict.match = MatchPicture(copy, reading, verdict.record);
  // A record whose signature fails vouches for nothing.
  if (!verdict.verified) verdict.match.match = false;
  return true;
}

const char* VerdictMessage(const CatalogueVerdict& verdict) {
  // The signature is tested before the match: a failed one clears the match too, and would
  // otherwise be reported as a different picture.
  if (!verdict.recorded) return "";
  if (!verdict.verified) return kRecordForgedMessage;
  return verdict.match.match ? "" : kDifferentPictureMessage;
}

}  // namespace lorvessan
