// LogText.h - helpers for comparing log output with golden text.
//
// Provides:
//   MaskLogMilliseconds(text)
//     returns text with the milliseconds field of every log prefix
//     ("... : <ms> ms : ...") replaced by "######". A field is masked only
//     when it is well formed: digits, left-adjusted and padded with blanks to
//     six characters, or digits alone when wider. Other lines are unchanged,
//     so a malformed prefix shows up as a difference.
#pragma once

#include <string>

std::string MaskLogMilliseconds(const std::string &text);
