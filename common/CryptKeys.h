#pragma once
// The scrambler's keys. Every program that reads another's stored passwords
// must use the same set, so these values never change once texts exist.
#include <cstdint>

class TCryptLib;

namespace cryptkeys {

// What a freshly created TCryptLib holds.
inline constexpr const char* DefaultPassword = "485700";
inline constexpr std::int32_t DefaultMultKey = 6430;
inline constexpr std::int32_t DefaultAddKey = 1759;

// Arm, Report and Admin: one set, so each reads what the others wrote.
inline constexpr const char* CommonPassword = "KOAUHJQRFBZ";
inline constexpr std::int32_t CommonMultKey = 1483;
inline constexpr std::int32_t CommonAddKey = 9317;

// Stowbase: its own password and multiplier, so its settings file is its own.
inline constexpr const char* ArchiverPassword = "PWTkyn";
inline constexpr std::int32_t ArchiverMultKey = 3635;
inline constexpr std::int32_t ArchiverAddKey = CommonAddKey;

} // namespace cryptkeys

enum class TCryptKeySet { Common, Archiver };

// Sets MultKey, AddKey and Password of lib to the chosen set, or to the keys
// that section "Cipher" of the program's settings file names (Password,
// MultKey, AddKey; a missing key keeps the built-in value, an unusable set is
// ignored as a whole).
void SetCryptKeys(TCryptLib& lib, TCryptKeySet set);
