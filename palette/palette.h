// Reading a JASC palette file into the colour table.
#pragma once

#include <cstdint>
#include <string>

namespace zor {

// Opens the palette file `name` (".pal" appended in place when it has no
// dot), and when its first line is the JASC header writes its entries to the
// colour table through WriteColourEntry. Every failure stops the run.
void LoadPalette(std::string& name);

// Text to a double-precision number, by the file's number rules; raises 6
// on an overflow and 13 on a type mark that the number does not allow.
double TextToNumber(const std::string& text);

// Rounds half to even into 16 bits; error 6 outside -32768..32767.
int16_t RoundToInteger(double value);

}  // namespace zor
