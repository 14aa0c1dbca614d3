/*
 * Builds a transfer queue's settings from the user's configuration and sends the queue's progress
 * lines to the progress window.
 */
#include "converter/channels/UrlTransfer.h"

#include "converter/channels/ConduitConfig.h"
#include "converter/channels/ConduitInterface.h"

namespace quon {

TransferSettings TransferSettingsFrom(const ConduitConfig& config) {
  TransferSettings s;
  s.publisher = ConduitConfig_PublisherForUse(config);
  s.publisherPort = ConduitConfig_PublisherPortForUse(config);
  s.depthMask = ConduitConfig_ColorDepthMask(config);
  s.proxy = ConduitConfig_ProxyForUse(config);
  s.proxyPort = ConduitConfig_ProxyPortForUse(config);
  return s;
}

void TransferProgress(ConduitControl& progress, std::string_view url, int position) {
  // A non-negative position is replaced by the shared running count, incremented before it is
  // sent.
  if (position >= 0) position = ++progress.position;
  ConduitInterface_SendURLAndPosition(url, position);
}

}  // namespace quon
