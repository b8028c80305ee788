#pragma once

#include "platform.h"

#include <QString>

#include <optional>

// Whether a downloaded full installer may be started with the administrator's rights: only
// when the system's own check of its code signature verifies, by the publisher who signed the
// running launcher, and, where the deployment names an update key, its Ed25519 signature
// verifies as well.
namespace InstallerTrust {

struct Evidence
{
    tova::platform::CodeSignature installer;
    tova::platform::CodeSignature launcher;
    // Whether the installer verifies against the deployment's update key; none without a key.
    std::optional<bool> packageSignatureValid;
};

enum class Verdict {
    Start,           // every check there is passed
    StartUncompared, // the installer verifies, but the launcher is unsigned: a developer build
    Refuse,
};

struct Decision
{
    Verdict verdict;
    QString reason; // for the log, in English
};

Decision decide(const Evidence &evidence);

} // namespace InstallerTrust
