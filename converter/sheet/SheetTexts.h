/*
 * Holds the fixed user-facing strings of the sheet as constexpr arrays: the sheet and page titles,
 * the drop and refusal messages, the About entries, and the Open and Save As texts, so that tests
 * can compare against the same values.
 */
#pragma once
// The texts of the main sheet and of what its pages share, for the windows and
// their tests.

namespace quon::sheet::text {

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

inline constexpr char kOpenDialogTitle[] = "Open";
inline constexpr char kSaveAsTitle[] = "Save As";
// AskFileToSave appends this after the full path, so the box reads "<path> already exists." with
// the question on the next line.
inline constexpr char kReplaceQuestionSuffix[] = " already exists.\nDo you want to replace it?";
inline constexpr char kSaveErrorTitle[] = "Save Error";
// Also appended to a path; the second line tells the user that no conversion was started.
inline constexpr char kCannotWriteSuffix[] = " cannot be written.\nConversion canceled.";

}  // namespace quon::sheet::text
