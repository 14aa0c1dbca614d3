/*
 * Holds every fixed caption and box text as constexpr char arrays, so the windows, the engine and
 * the tests all compare against the very same characters. Groups run from the init warning and
 * open errors, through the progress dialog captions and the ending boxes, to the stop question and
 * the page's checks before a conversion.
 */
#pragma once
// The texts of the "Convert Video" page, its progress dialog and the video
// engine's message boxes, shared by the windows and their tests.

namespace quon::video::text {

inline constexpr char kInitWarningTitle[] = "Velmora Video Converter";

inline constexpr char kVideoErrorTitle[] = "Video Error";
// The open-error reasons below are alternatives for the same failure box; kReasonUnknown covers
// results without a reason of their own.
inline constexpr char kOpenFailedPrefix[] = "Failed to open video file: ";
inline constexpr char kReasonNoMemory[] = "Not enough free memory.";
inline constexpr char kReasonUnsupported[] =
    "This video's format is not supported by the codecs installed on your computer.";
inline constexpr char kReasonInUse[] = "Another application is using the video file.";
inline constexpr char kReasonUnreadable[] = "Unable to read video file.";
inline constexpr char kReasonUnknown[] = "Unknown error.";

// The progress dialog's title, the captions it can show while it runs, and its Stop button's
// label.
inline constexpr char kProgressTitle[] = "Converting Video";
inline constexpr char kPaletteCaption[] = "Building Adaptive Palette";
inline constexpr char kConvertingCaption[] = "Converting Velmora Video";
inline constexpr char kSavingCaption[] = "Saving Velmora Video";
inline constexpr char kStopButton[] = "Stop";

inline constexpr char kSaveErrorTitle[] = "Save Error";
// The embedded newline puts the second sentence of this and the other ending texts on its own line
// in the box.
inline constexpr char kSaveErrorText[] =
    "An error occurred while saving video.\nNo Velmora video has been produced.";
inline constexpr char kAutoInstallErrorTitle[] = "Auto Install Error";
inline constexpr char kFinishedTitle[] = "Finished Conversion";
inline constexpr char kFinishedText[] = "Velmora video conversion finished.";
inline constexpr char kStoppedTitle[] = "Conversion Stopped";
inline constexpr char kStoppedText[] = "No Velmora video has been produced.";
inline constexpr char kConversionErrorTitle[] = "Conversion Error";
inline constexpr char kConversionErrorText[] =
    "An error occurred while converting to video.\nNo Velmora video has been produced.";

inline constexpr char kStopTitle[] = "Stop Conversion";
inline constexpr char kStopQuestion[] = "Do you want to stop the Velmora video conversion?";

inline constexpr char kNoNameTitle[] = "No Video Name";
inline constexpr char kNoNameText[] =
    "Please specify a name for the converted Velmora video.\nConversion canceled.";
inline constexpr char kBadRateTitle[] = "Invalid Target Frames/Sec";
inline constexpr char kRateNotAboveZero[] = "Output frames/sec must be greater than zero.";
inline constexpr char kRateAboveSource[] =
    "Output frames/sec must be equal to or less than the source frames/sec.";
// The quoted bound is CheckOutputRate's limit rounded up: 1000 / 65535 is about 0.01526, shown as
// 0.0153.
inline constexpr char kRateTooLow[] = "Output frames/sec must be at least 0.0153.";

}  // namespace quon::video::text
