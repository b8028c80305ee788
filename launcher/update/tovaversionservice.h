#pragma once

#include "deltaoffer.h"
#include "desknumber.h"
#include "update/releasestatement.h"

#include <QList>

#include <optional>
#include <string>
#include <utility>

namespace tova_ns {

// The version service's answer for one domain: which client versions may log in and which
// packages are offered. Texts are kept as the service sent them (8-bit).
class TovaVersionService final
{
public:
    std::string errorMsg() const { return m_errorMsg; }
    void setErrorMsg(std::string value) { m_errorMsg = std::move(value); }

    std::string minVersion() const { return m_minVersion; }
    void setMinVersion(std::string value) { m_minVersion = std::move(value); }

    std::string maxVersion() const { return m_maxVersion; }
    void setMaxVersion(std::string value) { m_maxVersion = std::move(value); }

    std::string recommendVersion() const { return m_recommendVersion; }
    void setRecommendVersion(std::string value) { m_recommendVersion = std::move(value); }

    std::string fileUrl() const { return m_fileUrl; }
    void setFileUrl(std::string value) { m_fileUrl = std::move(value); }

    std::string upgradeFileUrl() const { return m_upgradeFileUrl; }
    void setUpgradeFileUrl(std::string value) { m_upgradeFileUrl = std::move(value); }

    int fileSize() const { return m_fileSize; }
    void setFileSize(int value) { m_fileSize = value; }

    // "rolloutPercent": the share of desks a recommended upgrade is offered to; empty when the
    // reply names none, which offers it to every desk.
    std::optional<FleetShare> rolloutShare() const { return m_rolloutShare; }
    void setRolloutShare(std::optional<FleetShare> value) { m_rolloutShare = value; }

    // "crashReportPercent": the share of desks that mail crash reports; empty when the reply
    // names none, which lets every desk mail them.
    std::optional<FleetShare> reportShare() const { return m_reportShare; }
    void setReportShare(std::optional<FleetShare> value) { m_reportShare = value; }

    // "deltas": the delta packages offered beside the full package; entries that are no such
    // offer are left out.
    QList<Delta::Offer> deltas() const { return m_deltas; }
    void setDeltas(QList<Delta::Offer> value) { m_deltas = std::move(value); }

    // "releaseStatement" as the reply carries it, not yet checked.
    SignedStatement signedStatement() const { return m_signedStatement; }
    void setSignedStatement(SignedStatement value) { m_signedStatement = std::move(value); }

    // The deployment's signed statement that the values above were taken from; empty without
    // signed updates. Downloads are bound to the sizes and SHA-256 it names.
    std::optional<ReleaseStatement> statement() const { return m_statement; }
    void setStatement(std::optional<ReleaseStatement> value) { m_statement = std::move(value); }

private:
    std::string m_errorMsg;
    std::string m_minVersion;
    std::string m_maxVersion;
    std::string m_recommendVersion;
    std::string m_fileUrl;
    std::string m_upgradeFileUrl;
    int m_fileSize = 0;
    std::optional<FleetShare> m_rolloutShare;
    std::optional<FleetShare> m_reportShare;
    QList<Delta::Offer> m_deltas;
    SignedStatement m_signedStatement;
    std::optional<ReleaseStatement> m_statement;
};

} // namespace tova_ns
