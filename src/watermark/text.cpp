/*
 * Alters the dialog's colour or text first and then calls Changed(); a cancelled colour chooser
 * skips both.
 */
#include "watermark/text.h"

namespace lorvessan {

void text::OnColorTable(Host& host) {
  std::optional<RGBQuad> chosen = host.ChooseColor(MakeRgb(0, 0, 0));
  if (!chosen) return;
  m_red = chosen->rgbRed;
  m_green = chosen->rgbGreen;
  m_blue = chosen->rgbBlue;
  Changed();
}

void text::OnCopyright() {
  m_text += kCopyrightSign;
  Changed();
}

}  // namespace lorvessan
