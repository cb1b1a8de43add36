// FP_LOGIN: the cashier's login on the printer ("#p"), and the TillCode it leaves behind for the
// extended close.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// Settles any leftover receipt, then sends the cashier's name (up to 32 characters) and number (up
// to 8), each reduced to ASCII letters and digits, and pauses 1000 ms after every attempt to send.
// The TillCode is updated before anything is sent and stays updated whatever the printer says.
ResultCode Login(Driver& driver, int32_t numberLength, const char* number, int32_t nameLength, const char* name);

// Removes in place every byte that is not an ASCII digit or letter (CR, spaces and Polish letters
// go too) and ends the text after the bytes kept.
void KeepAlphanumeric(char* text);

// The TillCode rule: positions 1 and 2 from the filtered number, 3 from the filtered name; a
// position with nothing to take keeps its earlier character.
void UpdateTillCode(char* tillCode, const char* number, const char* name);

}  // namespace tarvik
