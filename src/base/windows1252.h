#pragma once
// Windows-1252, the code page of every text the marks and dialogs hold: one byte per character.
// Bytes below 0x80 and from 0xA0 up are their own code points; 0x80..0x9F stand for the
// punctuation and letters of the table, except five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D).

namespace lorvessan {

/// The character a byte stands for; the five undefined bytes stand for the C1 controls of the
/// same value, so every byte has a character.
char32_t Windows1252ToUnicode(unsigned char byte);

/// The byte standing for a character; -1 when the code page has none. The C1 controls
/// U+0080..U+009F have none, even the five whose values are undefined bytes.
int UnicodeToWindows1252(char32_t c);

}  // namespace lorvessan
