/*
 * Supplies one filter string of label and pattern pairs, in the form FileDialogOptions takes.
 */
#pragma once
// The filter of every dialog that asks for an image to read.

namespace lorvessan {

// The adjacent literals join into one string, so the '|' that closes each pair has to stay;
// without it the next label would run into the patterns before it. Patterns of one pair are
// separated by ';'.
inline constexpr const char* kOpenImageFilter =
    "All supported types "
    "(*.bmp;*.gif;*.ico;*.tga;*.pcx;*.wbmp;*.wmf;*.jpeg;*.jpg;*.jpe;*.png;*.mng;"
    "*.tif;*.tiff;*.jbg;*.pnm;*.ras;*.jp2;*.jpc;*.pgx)|"
    "*.bmp;*.gif;*.ico;*.tga;*.pcx;*.wbmp;*.wmf;*.jpeg;*.jpg;*.jpe;*.png;*.mng;*.tif;*.tiff;*.jbg;"
    "*.pnm;*.ras;*.jp2;*.jpc;*.pgx|"
    "Bitmap files (*.bmp)|*.bmp|"
    "Gif files (.*.gif)|*.gif|"
    "Icons (*.ico)|*.ico|"
    "TGA files (*.tga)|*.tga|"
    "PCX files (*.pcx)|*.pcx|"
    "WBMP files (*.wbmp)|*.wbmp|"
    "WMF files (*.wmf)|*.wmf|"
    "JPEG files (*.jpeg *.jpg *.jpe)|*.jpeg;*.jpg;*.jpe;|"
    "PNG files (*.png)|*.png|"
    "MNG files (*.mng)|*.mng|"
    "TIFF files (*.tif *.tiff)|*.tif;*.tiff|"
    "JBIG files (*.jbg)|*.jbg|"
    "PNM-PPM-PGM-RAS files|*.pnm;*.ppm;*.pgm;*.ras|"
    "JPEG2000 files (*.jp2 *.jpc *.pgx)|*.jp2;*.jpc;*.pgx|"
    "All files (*.*)|*.*||";

}  // namespace lorvessan
