#pragma once

#include "deltaoffer.h"
#include "update/tovaversionservice.h"

#include <QString>

#include <optional>

struct DeploymentSettings;

// The delta package a desk downloads in place of the full package, and the check of what
// arrived before it is handed over for installation.
namespace DeltaUpgrade {

// What the choice depends on besides the reply.
struct Desk
{
    QString installedVersion;
    QString spentSha256;  // of the delta this desk last began to download (hexadecimal)
    bool signedUpdates = false;
};

// The first delta of the reply that starts from the installed version and is under half the
// package ("fileSize"), among those that end in ".delta", lie on the package's hosts (resolved
// against packageUrl, see deltaAddress) and, with signed updates, carry their signature. None
// when there is no such delta, or when the desk began to download that one before: a delta is
// fetched at most once, so a fault with it, a kill included, costs at most one download.
std::optional<Delta::Offer> choose(const tova_ns::TovaVersionService &service,
                                   const QString &packageUrl, const Desk &desk);

// Empty when the file at path is the delta offered: its size and SHA-256 as the reply names
// them and, with signed updates, the reply's signature valid under the deployment's key.
// Otherwise what is wrong with it.
QString verify(const QString &path, const Delta::Offer &offer,
               const DeploymentSettings &settings);

} // namespace DeltaUpgrade
