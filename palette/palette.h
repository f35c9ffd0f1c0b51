// Reading a JASC palette file into the colour table.
#pragma once

#include <cstdint>
#include <string>

#include "run/errors.h"

namespace zor {

// Opens the palette file `name` (".pal" appended in place when it has no
// dot), and when its first line is the JASC header writes its entries to the
// colour table through WriteColourEntry. Every failure stops the run.
void LoadPalette(std::string& name);

// Text to a double-precision number, by the file's number rules; raises 6
// on an overflow and 13 on a type mark that the number does not allow. The
// report names `site`, the call that failed: the loader's statement in
// progress, or the operation's own place when it is called on its own.
double TextToNumber(const std::string& text, ErrorSite site = kSiteTextToNumber);

// Rounds half to even into 16 bits; error 6 outside -32768..32767, reported
// at `site` as for TextToNumber.
int16_t RoundToInteger(double value, ErrorSite site = kSiteRoundToInteger);

}  // namespace zor
