/*
 * The sheet, drop, About and start-failure texts under quon::shell::text, with the same values as
 * the matching entries of quon::sheet::text.
 */
#pragma once
// The program's own texts, shared by the windows and their tests.

namespace quon::shell::text {

// A separate constant from the one in quon::sheet::text: changing one leaves the other as it is.
inline constexpr char kSheetTitle[] = "Quon Converter";
inline constexpr char kImagePageTitle[] = "Convert Image";
inline constexpr char kVideoPageTitle[] = "Convert Video";
inline constexpr char kUrlPageTitle[] = "Convert URL";

inline constexpr char kRefusedText[] = "Quon Converter does not accept this file type.";
inline constexpr char kRefusedTitle[] = "Unsupported file type";
inline constexpr char kMultipleDropText[] =
    "Please drag and drop a single file onto the Quon Converter.";
inline constexpr char kMultipleDropTitle[] = "Multiple Image Files Dropped";

inline constexpr char kAboutMenuItem[] = "&About Quon Converter...";
inline constexpr int kAboutCommandId = 0x10;
inline constexpr char kAboutTitle[] = "About Quon Converter";
inline constexpr char kAboutLine[] = "QuonConverter Version 6.0";

inline constexpr char kStartFailedTitle[] = "Quon Converter";

}  // namespace quon::shell::text
