/*
 * Decides whether an address belongs to this machine or a local network. The address is first
 * unwrapped from IPv4-mapped IPv6 and stripped of its scope id. It is then checked against Qt's
 * address classes, the two unspecified addresses, a list of IPv4 ranges and this machine's
 * interface addresses, and the first match answers true.
 */
#include "net/InternalAddress.h"

#include <QNetworkInterface>

#include <utility>

namespace lq {

namespace {

bool inSubnet(const QHostAddress& address, const char* subnet)
{
    return address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet)));
}

QHostAddress unmapped(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return address;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

bool isInternalAddress(const QHostAddress& given, const QList<QHostAddress>& ownAddresses)
{
    // A null address counts as internal, so an unparsed address never passes.
    if (given.isNull()) return true;
    QHostAddress address = unmapped(given);
    address.setScopeId({});
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address.isMulticast() || address.isBroadcast())
        return true;
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) return true;
    static const char* const kLocalNetworks[] = {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "172.16.0.0/12",
                                                 "192.168.0.0/16", "198.18.0.0/15", "240.0.0.0/4"};
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        for (const char* subnet : kLocalNetworks)
            if (inSubnet(address, subnet)) return true;
    // Own addresses get the same unwrapping and scope stripping before the comparison.
    for (QHostAddress own : ownAddresses) {
        own.setScopeId({});
        if (unmapped(own) == address) return true;
    }
    return false;
}

bool isInternalAddress(const QHostAddress& address)
{
    return isInternalAddress(address, QNetworkInterface::allAddresses());
}

} // namespace lq
