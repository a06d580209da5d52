#pragma once
// Which addresses belong to this machine or its local networks. A fetch that a web page can steer
// (through its URL or its redirects) must not reach them: it would read the user's own services
// and hand their text to whoever asked.

#include <QHostAddress>
#include <QList>

namespace lq {

/// Whether `address` is loopback, unspecified (0.0.0.0 and :: reach this machine), link-local,
/// private (10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7, fec0::/10), multicast or
/// broadcast, or one of `ownAddresses` (this machine's interfaces). IPv4-mapped IPv6 addresses
/// are judged as the IPv4 address they carry.
bool isInternalAddress(const QHostAddress& address, const QList<QHostAddress>& ownAddresses);

/// The same, with this machine's interface addresses read now.
bool isInternalAddress(const QHostAddress& address);

} // namespace lq
