#include "image/random.h"

namespace lorvessan {

MsRandom& SharedRandom() {
  static MsRandom generator;
  return generator;
}

}  // namespace lorvessan
