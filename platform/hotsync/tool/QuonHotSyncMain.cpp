// quon-hotsync: lists and adds HotSync users of the desktop folder that
// QuonConverter queues its files in.
//   quon-hotsync list        one line per user: name, id, folder
//   quon-hotsync add NAME    creates the folder layout and the user
//   quon-hotsync root        prints the folder in use
#include <string>

#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/UsersFile.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsStore.h"

namespace hs = quon::hotsync;

namespace {

int Usage() {
  quon::log::Diagnostic(
      "usage: quon-hotsync list | add NAME | root\n"
      "The folder is $QUON_HOTSYNC_ROOT, else the \"HotSync Path\" setting,\n"
      "else ${XDG_DATA_HOME:-~/.local/share}/quon-hotsync.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  quon::SettingsStore settings;
  const auto root = hs::HotSyncRoot(settings.ReadString(quon::kSettingHotSyncPath));

  if (command == "root" && argc == 2) {
    quon::log::Console(root.string() + "\n");
    return 0;
  }
  if (command == "list" && argc == 2) {
    const auto users = hs::ReadUsersFile(hs::UsersFilePath(root));
    if (!users) {
      quon::log::Diagnostic("No users file in " + root.string() + " (add a user first).\n");
      return 1;
    }
    for (const auto& u : *users) {
      quon::log::Console(u.name + "\t" + std::to_string(u.id) + "\t" + (root / u.folder).string() + "\n");
    }
    return 0;
  }
  if (command == "add" && argc == 3) {
    std::string error;
    const auto user = hs::AddHotSyncUser(root, argv[2], &error);
    if (!user) {
      quon::log::Diagnostic(error + "\n");
      return 1;
    }
    quon::log::Console("Added " + user->name + " (id " + std::to_string(user->id) + "): files for the handheld go to " +
                 (root / user->folder / "install").string() + "\n");
    return 0;
  }
  return Usage();
}
