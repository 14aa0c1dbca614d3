// What the "Add URL" and "Settings" dialogs store, as pure load and store.
#include "converter/channels/UrlDialogForms.h"

#include <gtest/gtest.h>

namespace quon {
namespace {

TEST(UrlDialogFormsTest, AddUrlLoadsAndStoresOnEveryClose) {
  ConduitConfig config;
  config.expandLater = 1;
  AddUrlFields f = AddUrlForm_Load(config, true);
  EXPECT_EQ(f.linkDepth, "1");
  EXPECT_EQ(f.maxSize, "1024");
  EXPECT_TRUE(f.constrainDomain);
  EXPECT_FALSE(f.disallowImages);
  EXPECT_TRUE(f.expandLater);
  EXPECT_TRUE(f.expandLaterEnabled);

  // The Memory Card tab: disabled and unchecked, and stored as 0.
  f = AddUrlForm_Load(config, false);
  EXPECT_FALSE(f.expandLaterEnabled);
  EXPECT_FALSE(f.expandLater);
  f.expandLater = true;  // whatever the box said
  AddUrlForm_Store(f, config);
  EXPECT_EQ(config.expandLater, 0);

  // A cleared maximum size is 0, no limit (the same on Cancel: the page
  // calls the store for every close).
  f = AddUrlForm_Load(config, true);
  f.maxSize.clear();
  f.linkDepth = "7x";
  f.constrainDomain = false;
  f.disallowImages = true;
  AddUrlForm_Store(f, config);
  EXPECT_EQ(config.maxsize, 0);
  EXPECT_EQ(config.linkdepth, 7);
  EXPECT_EQ(config.constraindomain, 0);
  EXPECT_EQ(config.disallowimages, 1);

  // Numbers stay within the fields' ranges both ways.
  f.linkDepth = "100";
  f.maxSize = "99999999999999999999";
  AddUrlForm_Store(f, config);
  EXPECT_EQ(config.linkdepth, 99);
  EXPECT_EQ(config.maxsize, 99999);
  config.linkdepth = -4;
  config.maxsize = 200000;
  config.disallowimages = 5;
  f = AddUrlForm_Load(config, true);
  EXPECT_EQ(f.linkDepth, "0");
  EXPECT_EQ(f.maxSize, "99999");
  EXPECT_TRUE(f.disallowImages);
  AddUrlForm_Store(f, config);
  EXPECT_EQ(config.disallowimages, 1);
}

TEST(UrlDialogFormsTest, SettingsPortsAndStrings) {
  const struct {
    const char* typed;
    int port;
  } ports[] = {{"080", 0}, {"0x50", 80}, {" 81", 81}, {"443abc", 443}, {"abc", 1234}, {"70000", 1234},
               {"-1", 1234}, {"", 1234}, {"65535", 65535}};
  for (const auto& p : ports) {
    ConduitConfig config;
    config.publisherPort = 1234;
    config.proxyPort = 1234;
    SettingsFields f = SettingsForm_Load(config);
    f.publisherPort = p.typed;
    f.proxyPort = p.typed;
    SettingsForm_Store(f, config);
    EXPECT_EQ(config.publisherPort, p.port) << p.typed;
    EXPECT_EQ(config.proxyPort, p.port) << p.typed;
  }

  ConduitConfig config;
  ConduitConfig_SetProxyAddress(config, "proxy.lan");
  config.colorDepth = 9;
  SettingsFields f = SettingsForm_Load(config);
  EXPECT_EQ(f.publisherAddress, "quonpublisher.example.com");
  EXPECT_EQ(f.proxyAddress, "proxy.lan");
  EXPECT_EQ(f.publisherPort, "80");
  EXPECT_EQ(f.proxyPort, "8080");
  EXPECT_EQ(f.colorDepth, 2);  // an index the list does not have
  EXPECT_EQ(f.userName, "");
  // Emptied strings are unset; the switches and the depth are taken.
  f.proxyAddress.clear();
  f.userName = "me";
  f.password = "a=b c";
  f.useProxy = true;
  f.usePublisher = true;
  f.colorDepth = 4;
  SettingsForm_Store(f, config);
  EXPECT_FALSE(config.proxyAddress);
  EXPECT_EQ(config.publisherUserName, "me");
  EXPECT_EQ(config.publisherPassword, "a=b c");
  EXPECT_EQ(config.useProxy, 1);
  EXPECT_EQ(config.usePublisher, 1);
  EXPECT_EQ(config.colorDepth, 4);
}

TEST(UrlDialogFormsTest, MemoryCardDrivesAreRemovableMountPoints) {
  const char* mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/u/CARD vfat rw 0 0\n"
      "/dev/sdc1 /run/media/u/My\\040Card vfat rw 0 0\n"
      "/dev/sdd1 /mnt/sd vfat rw 0 0\n"
      "tmpfs /mnt tmpfs rw 0 0\n"
      "/dev/sdb1 /media/u/CARD vfat rw 0 0\n"
      "broken-line";
  EXPECT_EQ(MemoryCardDrives(mounts),
            (std::vector<std::string>{"/media/u/CARD", "/run/media/u/My Card", "/mnt/sd"}));
  EXPECT_TRUE(MemoryCardDrives("").empty());
}

}  // namespace
}  // namespace quon
