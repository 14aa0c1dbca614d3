/*
 * Holds the page's fixed strings as inline constexpr char arrays, which give each text one
 * definition in every translation unit that includes the header, so a test compares against
 * exactly the text the page shows.
 */
#pragma once
// The "Convert URL" page's own texts, shared by the page, its dialogs and
// their tests.

namespace quon::urltext {

// Titles of the page's message boxes; the SyncMeter message has a title of its own below.
inline constexpr char kErrorTitle[] = "Error";
inline constexpr char kConfirmTitle[] = "Confirm";
inline constexpr char kNoUrl[] = "No URL Specified";
inline constexpr char kNoSelection[] = "No URL Selected";
inline constexpr char kDeleteQuestion[] = "Are you sure you want to delete this URL?";
inline constexpr char kCloseQuestion[] = "Are you sure you want to close without saving your URL's?";
inline constexpr char kSyncMeterMissing[] = "SyncMeter.exe is missing";
inline constexpr char kSyncMeterMissingTitle[] = "Quon Converter";
inline constexpr char kWriteError[] = "Error writing to the file";
// The embedded \n breaks the box's text into two lines after "the".
inline constexpr char kSavedText[] =
    "Next time you perform a HotSync operation, the \nlisted URL(s) will be installed on your handheld.";
inline constexpr char kSavedTitle[] = "Install Tool";
// Asked when ".pdb" was added to a chosen card file name that exists.
inline constexpr char kReplaceQuestion[] = "A file named \"%s\" already exists. Do you want to replace it?";
// The title of what "Save to Card" reports about an incomplete card file.
inline constexpr char kCardTitle[] = "Save to Card";
// Description and pattern pairs separated by '|', in the form wx file dialogs read: two choices,
// .pdb files and all files.
inline constexpr char kCardFilter[] = "Palm Database Files (*.pdb)|*.pdb|All Files (*.*)|*.*";
inline constexpr char kCardExtension[] = ".pdb";

// The page.
inline constexpr char kUserLabel[] = "Select Palm user:";
inline constexpr char kHotSyncTab[] = "HotSync URLs";
inline constexpr char kMemoryCardTab[] = "Memory Card";
inline constexpr char kUrlLabel[] = "URL:";
// '&' makes the next letter the keyboard mnemonic, so the page's buttons use A, D, E, S, t and L,
// all distinct; 'S' already marks Sync, and Settings uses 't'.
inline constexpr char kAddButton[] = "&Add";
inline constexpr char kDeleteButton[] = "&Delete";
inline constexpr char kEditButton[] = "&Edit";
inline constexpr char kSyncButton[] = "&Sync / No Sync";
inline constexpr char kSettingsButton[] = "Se&ttings ...";
inline constexpr char kSaveToCardButton[] = "Save to Card";
inline constexpr char kLegendButton[] = "&Legend ...";
inline constexpr char kConduitEnabled[] = "Conduit Enabled";
inline constexpr char kTotalSizeGroup[] = "Total Size (Kb)";

// "Add URL".
inline constexpr char kAddUrlTitle[] = "Add URL";
inline constexpr char kLinkDepthLabel[] = "Link Follow Depth:";
inline constexpr char kMaxSizeLabel[] = "Maximum Size (KBytes):";
inline constexpr char kMaxSizeNote[] = "(0 = No size limit)";
inline constexpr char kConstrainDomain[] = "Don't follow links outside this domain";
inline constexpr char kDisallowImages[] = "Disallow Images";
inline constexpr char kExpandLater[] = "Expand the website later";

// "Settings".
inline constexpr char kSettingsTitle[] = "Settings";
inline constexpr char kUsePublisher[] = "Use QuonPublisher";
inline constexpr char kPublisherAddress[] = "QuonPublisher Address:";
inline constexpr char kUseProxy[] = "Use Proxy";
inline constexpr char kProxyAddress[] = "Proxy Address:";
inline constexpr char kColorDepth[] = "Color Depth:";
inline constexpr char kCardDrive[] = "Memory Card Drive:";
inline constexpr char kUserName[] = "Username";
inline constexpr char kPassword[] = "Password";

// "Legend", top to bottom.
inline constexpr char kLegendTitle[] = "Legend";
// Row order is not icon order: the third row is kUrlIconExpandLater (4) in UrlTreePlan.h, so a
// row's icon must be looked up, not taken from its index; the \n splits the first label over two
// lines.
inline constexpr const char* kLegendRows[] = {"Hotsync\nURL", "Ignore URL", "Expand URL later",
                                              "Upload to Memorycard", "Don't Upload to Memorycard"};

}  // namespace quon::urltext
