#pragma once
// The names by which the browsers know the helper. They are fixed in three
// places at once: here, in the extension's manifests ("key" in
// extension/chromium/manifest.json gives the Chromium id,
// browser_specific_settings.gecko.id in extension/firefox/manifest.json the
// Firefox one) and in the host manifests that --register writes from these
// constants.

namespace quon::browserhelper {

inline constexpr char kProgramName[] = "quonconverter-browserhelper";
// Lower-case letters, digits, '_' and '.', as both browsers require.
inline constexpr char kHostName[] = "quonconverter.browserhelper";
inline constexpr char kHostDescription[] = "Hands the page on screen to Quon Converter";
// First 32 hex digits of SHA-256 over the extension key's DER bytes, 0-f
// written as a-p.
inline constexpr char kChromiumExtensionId[] = "nkimidnmjejjllholalkgfjdkdnlfflc";
inline constexpr char kFirefoxExtensionId[] = "browserhelper@quonconverter";
// The desktop program, started when none runs.
inline constexpr char kConverterProgram[] = "quonconverter";
// Names another converter program to start (tests, unusual installs).
inline constexpr char kConverterProgramVariable[] = "QUON_CONVERTER_PROGRAM";

}  // namespace quon::browserhelper
